// Symbols of the container pieces' shared library that hosts and controls link against.
#pragma once

#if defined(OSTREL_FORMS_BUILDING)
#define OSTREL_FORMS_API __attribute__((visibility("default")))
#else
#define OSTREL_FORMS_API
#endif
