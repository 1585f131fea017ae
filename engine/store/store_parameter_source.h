// Reads a touchscreen's parameter set from the configuration store, as a user-mode program or a
// tool sees it: HKEY_CURRENT_USER is the key of one named user under HKEY_USERS. The engine's
// only binding to the platform, kept in its own target (qvx_engine_store) so that the engine
// itself stays portable.
#pragma once

#include <string>

#include "engine/params/parameter_source.h"
#include "platform/registry/session.h"

namespace engine {

class StoreParameterSource final : public ParameterSource {
  public:
    // user_key: the user's key name under HKEY_USERS (a SID text, or ".DEFAULT").
    StoreParameterSource(qvx::reg::Session& session, std::string user_key)
        : session_(session), user_key_(std::move(user_key)) {}

    ReadResult read(RegistryRoot root, std::string_view key_path,
                    std::string_view value_name) override;

  private:
    qvx::reg::Session& session_;
    std::string user_key_;
};

}  // namespace engine
