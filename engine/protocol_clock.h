// The time the command exchange needs: the current time and a sleep. A driver binds it to the
// system's Clock; tests bind it to virtual time.
#pragma once

#include <cstdint>

namespace engine {

class ProtocolClock {
  public:
    virtual std::uint64_t now_ms() = 0;
    virtual void sleep_ms(std::uint32_t ms) = 0;

  protected:
    ~ProtocolClock() = default;
};

}  // namespace engine
