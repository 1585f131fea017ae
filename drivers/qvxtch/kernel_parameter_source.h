// The touchscreen's parameter set read through the kernel's registry calls: machine keys under
// "\REGISTRY\MACHINE", per-user keys under the calling thread's user (.DEFAULT for a system
// thread). Usable only at passive level.
#pragma once

#include <string>
#include <string_view>

#include "engine/params/parameter_source.h"

namespace qvxtch {

class KernelParameterSource final : public engine::ParameterSource {
  public:
    engine::ReadResult read(engine::RegistryRoot root, std::string_view key_path,
                            std::string_view value_name) override;
};

// "System\...\QvxTch\Parameters" from "\REGISTRY\MACHINE\SYSTEM\...\QvxTch": the base key
// relative to the machine root.
std::string BaseKeyOfServiceKey(std::u16string_view registry_path);

}  // namespace qvxtch
