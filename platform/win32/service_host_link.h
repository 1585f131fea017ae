// How the service manager reaches what runs a store's services: the host registered in this OS
// process, else the record a running host keeps in the store; and the count of service handles
// open in this OS process, which decides when a service marked for deletion goes.
#pragma once

#include <string_view>

#include "platform/base/function_ref.h"
#include "platform/registry/store.h"
#include "platform/win32/win_types.h"

namespace win::services {

bool IsRunning(qvx::reg::Store& store, std::string_view service);
// Stops through the host of this OS process; ERROR_SERVICE_REQUEST_TIMEOUT when the service runs
// in a host of another process, which cannot be reached yet.
DWORD Stop(qvx::reg::Store& store, std::string_view service);

void AddServiceHandle(qvx::reg::Store& store, std::string_view service);
// This OS process marked the service for deletion: its last handle to it removes the key.
void DeletedHere(qvx::reg::Store& store, std::string_view service);
// Counts one handle of this OS process closed. When it was the last one to a service this
// process deleted, and the service does not run (any more), runs `remove` with the count's lock
// held, so
// that no handle opens meanwhile; `remove` must not call back into the service manager.
void ReleaseServiceHandle(qvx::reg::Store& store, std::string_view service,
                          qvx::FunctionRef<void()> remove);

}  // namespace win::services
