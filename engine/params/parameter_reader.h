// Reads a touchscreen's parameter set as one of the four drivers does, in the drivers' order:
// base key, instance key, user key, video-mode key (named by the instance's VideoMode), then the
// system's double-click settings.
#pragma once

#include <string_view>

#include "engine/params/parameter_set.h"
#include "engine/params/parameter_source.h"

namespace engine {

struct ReadRequest {
    ParameterReader reader = ParameterReader::NtSerial;
    std::string_view base_key;       // empty: the reader's usual base key
    std::string_view instance_name;  // "0000" or "USB0012abcd"
};

ParameterSet ReadParameterSet(ParameterSource& source, const ReadRequest& request);

}  // namespace engine
