// The runtime's two sources of class objects, tried in this order.
#pragma once

#include <memory>
#include <string>

#include "ostrel/com/api.h"
#include "ostrel/com/registry.h"

namespace ostrel::com::detail {

// Factories registered by this process (CoRegisterClassObject). S_OK with a reference in
// `object`, REGDB_E_CLASSNOTREG when none is registered for the class, or the factory's
// QueryInterface failure.
HRESULT process_class_object(REFCLSID clsid, DWORD context, REFIID riid, void** object);

// The class's InprocServer32 library from the registry (`hive`, else a snapshot taken now),
// loaded once.
HRESULT library_class_object(REFCLSID clsid, REFIID riid, void** object,
                             std::shared_ptr<const registry::Hive> hive = nullptr);

// CoGetClassObject and CoCreateInstance without their trace; `hive`, where given, is the
// registry that a library is looked up in.
HRESULT class_object(REFCLSID clsid, DWORD context, REFIID riid, void** object,
                     std::shared_ptr<const registry::Hive> hive = nullptr);
HRESULT create_instance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object,
                        std::shared_ptr<const registry::Hive> hive = nullptr);

// "{CLSID} (ProgID) = 0x00000000": the class and the status of its creation, for the trace.
std::string class_trace_text(REFCLSID clsid, HRESULT status);

// Asks each loaded library whether it may go and unloads those that agree.
void free_unused_libraries();

}  // namespace ostrel::com::detail
