// Test helper: table cases with a name print as that name in test output.
#pragma once

#include <ostream>

namespace engine::testing {

template <typename Case>
    requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace engine::testing
