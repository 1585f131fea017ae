// Which of the suite's drivers boot loads: the store's service entries decide. A kernel-driver
// service (Type 1) whose Start is boot, system or automatic (0, 1, 2) is loaded when the host
// knows its image (driver_table.h). Demand start (3) is not loaded: nothing in the host starts a
// service later, so such a driver stays out until its entry says otherwise. Disabled (4) is not
// loaded. Entries marked for deletion are removed first, as the platform removes them at boot.
#pragma once

#include <string>
#include <vector>

#include "platform/base/status.h"
#include "platform/registry/store.h"

namespace qvx::host {

enum class DriverBootChoice { kLoad, kDemandStart, kDisabled, kMarkedForDelete, kNoImage };

struct DriverBootEntry {
    std::string service;  // the entry's key name
    DWORD start = 0;
    DriverBootChoice choice = DriverBootChoice::kLoad;
};

// Removes every service entry marked for deletion (of any type), before anything else of boot
// reads them. `report` gets one line per entry: "Foo: its service entry was marked for deletion
// and is removed", or why it could not be (the entry then stays, and is not loaded).
void RemoveServicesMarkedForDeletion(reg::Store& store, std::vector<std::string>* report);

// The kernel-driver entries boot acts on, by name: every known driver's entry, and the entries
// of unknown drivers that ask to be started at boot.
DWORD PlanDriverBoot(reg::Store& store, std::vector<DriverBootEntry>* plan);

// "QvxTch: not loaded, its service entry is disabled (Start 4)", for the start-up report.
std::string DescribeSkippedDriver(const DriverBootEntry& entry);

}  // namespace qvx::host
