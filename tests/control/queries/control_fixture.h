// The former name of real_service_control.h, kept while the operations' tests include it.
#pragma once

#include "real_service_control.h"
