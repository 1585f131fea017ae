// Planned failures.
#include "platform/nt/fault_injection.h"

namespace nt {

// Replaces any earlier plan for this fault: FailNext(f, 2, 1) makes ShouldFail(f) return false,
// true, true, then false until a new plan.
void FaultInjector::FailNext(Fault fault, int count, int skip) {
    std::lock_guard held(mutex_);
    plans_[static_cast<std::size_t>(fault)] = Plan{skip, count};
}

// Drops the plans for every fault at once.
void FaultInjector::Clear() {
    std::lock_guard held(mutex_);
    plans_ = {};
}

bool FaultInjector::ShouldFail(Fault fault) {
    std::lock_guard held(mutex_);
    Plan& plan = plans_[static_cast<std::size_t>(fault)];
    if (plan.count == 0) return false;
    if (plan.skip > 0) {
        --plan.skip;
        return false;
    }
    --plan.count;
    return true;
}

}  // namespace nt
