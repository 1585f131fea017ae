// The kernel's registry over the configuration store. The kernel reads and writes with the
// system's rights through one store session; "\REGISTRY\MACHINE\..." is HKEY_LOCAL_MACHINE and
// "\REGISTRY\USER\<SID or .DEFAULT>\..." is HKEY_USERS. The kernel sees string data as UTF-16
// with its terminator, the store keeps the ANSI bytes user mode wrote: each direction converts.
#pragma once

#include <string>
#include <string_view>

#include "platform/nt/registry_backend.h"
#include "platform/registry/session.h"
#include "platform/registry/store.h"

namespace nt {

// The status a kernel registry call returns for a store's Win32 error.
NTSTATUS NtStatusFromRegistryError(DWORD error);

class StoreRegistryBackend final : public RegistryBackend {
  public:
    explicit StoreRegistryBackend(qvx::reg::Store& store);

    bool KeyExists(std::u16string_view path) override;
    NTSTATUS CreateKey(std::u16string_view path) override;
    NTSTATUS QueryValue(std::u16string_view path, std::u16string_view name,
                        RegistryValue* value) override;
    NTSTATUS SetValue(std::u16string_view path, std::u16string_view name,
                      const RegistryValue& value) override;

  private:
    // Opens the key a kernel path names with `access`; a path outside the machine and user
    // roots is not found.
    NTSTATUS Open(std::u16string_view path, REGSAM access, HKEY* key);

    qvx::reg::Session session_;
};

}  // namespace nt
