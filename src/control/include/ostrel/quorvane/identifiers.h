// The four identifiers of the library Ostrel, fixed for every build: the type library, the
// class Quorvane, its automation interface _Quorvane and its source interface __Quorvane.
#pragma once

#include "ostrel/com/unknwn.h"

OSTREL_IID(LIBID_Ostrel, 0x05B703F2, 0xB7DF, 0x4EAA, 0xAD, 0x22, 0xA5, 0x6C, 0xF4, 0x28, 0xE9,
           0x6D);
OSTREL_IID(CLSID_Quorvane, 0xF8145379, 0x1E4C, 0x4768, 0xAA, 0x37, 0x3D, 0xC0, 0x81, 0x1F, 0xE6,
           0x5B);
OSTREL_IID(IID__Quorvane, 0xDFC3910A, 0xB309, 0x43E2, 0x97, 0x4C, 0x66, 0x82, 0x9C, 0xF2, 0xD2,
           0xAE);
OSTREL_IID(DIID___Quorvane, 0x7D6FDEB9, 0xEF60, 0x4FCE, 0x99, 0xDD, 0x74, 0x8C, 0xA1, 0x05, 0xD2,
           0xBF);

// The type library's version, as the registry and the type library itself record it.
inline constexpr unsigned short kTypeLibraryMajorVersion = 12;
inline constexpr unsigned short kTypeLibraryMinorVersion = 0;

inline constexpr char16_t kQuorvaneProgID[] = u"Ostrel.Quorvane";
inline constexpr char16_t kLibraryTitle[] = u"Ostrel";  // caption of the control's message boxes
