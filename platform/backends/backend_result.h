// The result of a backend operation: the status the driver above passes on, and a message for
// the log that names what failed (the device path, the rate that was refused, ...).
#pragma once

#include <string>
#include <utility>

#include "platform/base/status.h"

namespace qvx::backends {

struct BackendResult {
    NTSTATUS status = STATUS_SUCCESS;
    std::string message;

    bool ok() const { return NT_SUCCESS(status); }

    static BackendResult Success() { return {}; }
    // An operation that goes on; its end is reported through a callback.
    static BackendResult Pending() { return {STATUS_PENDING, {}}; }
    static BackendResult Failure(NTSTATUS status, std::string message) {
        return {status, std::move(message)};
    }
};

}  // namespace qvx::backends
