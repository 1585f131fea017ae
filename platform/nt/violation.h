// Breaches of the kernel's rules by the code that runs on it (on the platform these stop the
// machine): each is reported to the kernel's handler, which by default prints it and aborts, so
// the test that caused it fails; a test of the checks installs a handler that records instead.
#pragma once

#include <functional>
#include <string>

namespace nt {

enum class ViolationKind {
    WaitAbovePassive,      // a wait or sleep with a time-out at dispatch level
    PageableAbovePassive,  // registry access or a pageable power request at dispatch level
    IrqlMismatch,          // raising to a lower level or lowering to a higher one
    SpinLockMisuse,        // acquiring a held lock twice, releasing one not held
    IrpStackOverflow,      // a request passed on with no stack location left
    IrpCompletedWithCancelRoutine,
    IrpCompletedTwice,
    IrpFreedWhileInUse,            // a driver freeing a packet that the I/O manager owns
    DriverIrpReachedIoCompletion,  // a driver's own request finished without its routine taking it
    RemoveLockMisuse,              // above the high-water mark, or released more than acquired
    BadPoolFree,                   // freeing memory that is not (or no longer) allocated
    DpcMisuse,
};

struct Violation {
    ViolationKind kind;
    std::string text;
};

using ViolationHandler = std::function<void(const Violation&)>;

const char* ViolationName(ViolationKind kind);

}  // namespace nt
