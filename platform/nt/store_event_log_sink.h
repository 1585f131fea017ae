// Keeps the kernel's written error-log entries in the configuration store's event log, where
// tools and tests read them (qvx::reg::ReadEvents).
#pragma once

#include <atomic>

#include "platform/nt/error_log.h"
#include "platform/registry/event_log.h"
#include "platform/registry/store.h"

namespace nt {

// The store's record of an entry: its texts in UTF-8, the driver's service name as the source.
qvx::reg::EventRecord EventRecordFromEntry(const ErrorLogEntry& entry);

class StoreEventLogSink final : public EventLogSink {
  public:
    explicit StoreEventLogSink(qvx::reg::Store& store) : store_(store) {}

    // A store that cannot take the entry loses it (the kernel's own list still has it); the
    // failure is logged and kept for last_error().
    void Append(const ErrorLogEntry& entry) override;
    // The store's error for the last append that failed; ERROR_SUCCESS when none has.
    DWORD last_error() const { return last_error_.load(); }

  private:
    qvx::reg::Store& store_;
    std::atomic<DWORD> last_error_{ERROR_SUCCESS};
};

}  // namespace nt
