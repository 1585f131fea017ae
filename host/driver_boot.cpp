// Choosing the drivers boot loads from the store's service entries.
#include "host/driver_boot.h"

#include "host/driver_table.h"
#include "platform/registry/session.h"
#include "platform/win32/service_database.h"
#include "platform/win32/service_manager.h"

namespace qvx::host {
namespace {

DriverBootChoice ChoiceFor(const win::services::NamedService& service) {
    if (service.config.marked_for_delete) return DriverBootChoice::kMarkedForDelete;
    if (service.config.start == win::SERVICE_DEMAND_START) return DriverBootChoice::kDemandStart;
    if (service.config.start > win::SERVICE_DEMAND_START) return DriverBootChoice::kDisabled;
    if (FindKnownDriver(service.name) == nullptr) return DriverBootChoice::kNoImage;
    return DriverBootChoice::kLoad;
}

}  // namespace

DWORD PlanDriverBoot(reg::Store& store, std::vector<DriverBootEntry>* plan) {
    plan->clear();
    reg::Session session(store, reg::LocalSystemToken());
    std::vector<win::services::NamedService> services;
    if (const DWORD error = win::services::ListServices(session, &services)) return error;
    for (const win::services::NamedService& service : services) {
        if (service.config.type != win::SERVICE_KERNEL_DRIVER) continue;
        const DriverBootChoice choice = ChoiceFor(service);
        const bool known = FindKnownDriver(service.name) != nullptr;
        if (!known && choice != DriverBootChoice::kNoImage) continue;
        if (choice == DriverBootChoice::kMarkedForDelete) {
            if (const DWORD error = win::services::RemoveService(session, service.name))
                return error;
        }
        plan->push_back({service.name, service.config.start, choice});
    }
    return ERROR_SUCCESS;
}

std::string DescribeSkippedDriver(const DriverBootEntry& entry) {
    const std::string start = " (Start " + std::to_string(entry.start) + ")";
    switch (entry.choice) {
        case DriverBootChoice::kLoad:
            return entry.service + ": to be loaded" + start;
        case DriverBootChoice::kDemandStart:
            return entry.service + ": not loaded, its service entry asks for demand start" + start +
                   " and nothing starts it later";
        case DriverBootChoice::kDisabled:
            return entry.service + ": not loaded, its service entry is disabled" + start;
        case DriverBootChoice::kMarkedForDelete:
            return entry.service + ": not loaded, its service entry was marked for deletion and " +
                   "is removed";
        case DriverBootChoice::kNoImage:
            return entry.service + ": not loaded, the host has no driver of that name" + start;
    }
    return entry.service;
}

}  // namespace qvx::host
