/* Everything a C host needs to place the control: the runtime's types, interfaces and calls
 * (libostrel-com.so) and the thread's event loop (libostrel-forms.so). C11. */
#ifndef OSTREL_C_OSTREL_H
#define OSTREL_C_OSTREL_H

#include "ostrel/c/interfaces.h"
#include "ostrel/c/runtime.h"
#include "ostrel/c/types.h"
#include "ostrel/forms/loop.h"

#endif /* OSTREL_C_OSTREL_H */
