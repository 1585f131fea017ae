// One TouchEngine driven by trace directives, printing everything it emits.
#include "tools/qvx-replay/replay_session.h"

#include <cstdio>
#include <type_traits>

namespace replay {

// The engine's callbacks carry this pointer, so the session must stay at the same address for as
// long as the engine can call them.
ReplaySession::ReplaySession(std::ostream& out) : out_(out), config_(DefaultReplayConfig()) {
    engine::EngineCallbacks callbacks;
    callbacks.user = this;
    callbacks.pointer = &ReplaySession::OnPointer;
    callbacks.beep = &ReplaySession::OnBeep;
    callbacks.diagnostic = &ReplaySession::OnDiagnostic;
    callbacks.capture_ended = &ReplaySession::OnCaptureEnded;
    engine_.set_up(callbacks, config_);
}

// Each directive alternative has its own compile-time branch. The static_assert makes a newly
// added alternative without a branch fail to compile rather than fall into reset.
void ReplaySession::Run(const Directive& directive) {
    std::visit(
        [this](const auto& d) {
            using T = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<T, ConfigDirective>) {
                Apply(d);
            } else if constexpr (std::is_same_v<T, BytesDirective>) {
                engine_.decode(d.bytes);
            } else if constexpr (std::is_same_v<T, TickDirective>) {
                // A count of 0 runs no tick.
                for (std::uint32_t i = 0; i < d.count; ++i)
                    engine_.tick();
            } else if constexpr (std::is_same_v<T, ArmDirective>) {
                Arm(d);
            } else {
                static_assert(std::is_same_v<T, ResetDirective>);
                engine_.reset();
            }
        },
        directive);
}

// Settings change the running config_ in line order, so a later value for the same name wins and
// every value carries over to later config lines. The engine receives the merged configuration
// once, after all settings on the line are applied.
void ReplaySession::Apply(const ConfigDirective& config) {
    for (const ConfigSetting& setting : config.settings)
        setting.field->set(config_, setting.value);
    engine_.apply(config_);
}

// As the command exchange arms it: a buffer of SIZE bytes, cleared.
void ReplaySession::Arm(const ArmDirective& arm) {
    // The buffer is a member, so it still exists after this call while the engine waits for the
    // reply.
    reply_buffer_.assign(arm.size, 0);
    engine_.arm_capture(reply_buffer_, arm.wait_ms);
}

void ReplaySession::Finish() {
    const engine::EngineCounters& n = engine_.counters();
    // The line has a fixed order: the two states as 0 or 1, followed by each engine counter.
    out_ << "counters touching=" << (engine_.touching() ? 1 : 0)
         << " pressed=" << (engine_.pressed() ? 1 : 0) << " down1=" << n.touchdowns_kind1
         << " down0=" << n.touchdowns_kind0 << " events=" << n.events
         << " duplicates=" << n.duplicates << " held=" << n.held
         << " liftoff_without_touch=" << n.liftoffs_without_touch
         << " synthesised=" << n.synthesised_liftoffs << '\n';
}

void ReplaySession::OnPointer(void* user, engine::PointerType type, std::uint32_t kind,
                              std::uint16_t x, std::uint16_t y) {
    static_cast<ReplaySession*>(user)->out_ << "pointer " << static_cast<std::uint32_t>(type) << ' '
                                            << kind << ' ' << x << ' ' << y << '\n';
}

void ReplaySession::OnBeep(void* user, std::uint32_t frequency_hz, std::uint32_t duration_ms) {
    static_cast<ReplaySession*>(user)->out_ << "beep " << frequency_hz << ' ' << duration_ms
                                            << '\n';
}

void ReplaySession::OnDiagnostic(void* user, engine::Diagnostic code) {
    static_cast<ReplaySession*>(user)->out_ << "diag " << static_cast<std::uint32_t>(code) << '\n';
}

// A complete reply prints each captured byte as a space and two uppercase hex digits; hex[4] holds
// those three characters plus the terminator. A given-up capture prints "reply 1", and any other
// result prints nothing.
void ReplaySession::OnCaptureEnded(void* user, engine::ReplyResult result) {
    auto& self = *static_cast<ReplaySession*>(user);
    switch (result) {
        case engine::ReplyResult::complete:
            self.out_ << "reply 0";
            for (const std::uint8_t byte : self.engine_.capture().reply()) {
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02X", byte);
                self.out_ << hex;
            }
            self.out_ << '\n';
            return;
        case engine::ReplyResult::given_up:
            self.out_ << "reply 1\n";
            return;
    }
}

}  // namespace replay
