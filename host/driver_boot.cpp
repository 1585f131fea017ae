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

void RemoveServicesMarkedForDeletion(reg::Store& store, std::vector<std::string>* report) {
    reg::Session session(store, reg::LocalSystemToken());
    std::vector<win::services::NamedService> services;
    if (const DWORD error = win::services::ListServices(session, &services)) {
        report->push_back("the service entries could not be read (" + Win32ErrorName(error) + ")");
        return;
    }
    for (const win::services::NamedService& service : services) {
        if (!service.config.marked_for_delete) continue;
        const DWORD error = win::services::RemoveService(session, service.name);
        report->push_back(service.name +
                          (error == ERROR_SUCCESS
                               ? ": its service entry was marked for deletion and is removed"
                               : ": its service entry is marked for deletion but could not be "
                                 "removed (" +
                                     Win32ErrorName(error) + ")"));
    }
}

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
            return entry.service + ": not loaded, its service entry is marked for deletion";
        case DriverBootChoice::kNoImage:
            return entry.service + ": not loaded, the host has no driver of that name" + start;
    }
    return entry.service;
}

}  // namespace qvx::host
