// How the hosts write the automation values that members return: the runtime's value text.
#pragma once

#include "ostrel/com/value_text.h"

namespace ostrel::hostkit {

using com::date_text;
using com::number_text;
using com::type_name;
using com::value_text;

}  // namespace ostrel::hostkit
