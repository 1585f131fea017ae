// Device nodes, the kernel's root bus and the Plug and Play request sequences.
#include "platform/nt/pnp.h"

#include <cstring>

#include "platform/nt/deferred_calls.h"
#include "platform/nt/devobj_extension.h"
#include "platform/nt/driver_loader.h"
#include "platform/nt/io_call.h"
#include "platform/nt/kernel.h"
#include "platform/nt/power.h"

namespace nt {

namespace {

// The root bus answers for the physical device objects it made: every state change succeeds,
// a capability query gets the node's capabilities, anything else keeps the status it came with.
NTSTATUS RootBusPnp(DEVICE_OBJECT* device, IRP* irp) {
    // The handler completes every request itself instead of passing it down, so the status it
    // returns is whatever the IRP holds once the switch has set it or left it alone.
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MinorFunction) {
        case IRP_MN_START_DEVICE:
        case IRP_MN_QUERY_STOP_DEVICE:
        case IRP_MN_CANCEL_STOP_DEVICE:
        case IRP_MN_STOP_DEVICE:
        case IRP_MN_QUERY_REMOVE_DEVICE:
        case IRP_MN_CANCEL_REMOVE_DEVICE:
        case IRP_MN_REMOVE_DEVICE:
        case IRP_MN_SURPRISE_REMOVAL:
            irp->IoStatus.Status = STATUS_SUCCESS;
            break;
        case IRP_MN_QUERY_CAPABILITIES: {
            // The memcpy copies the node's whole stored structure, its Size and Version included,
            // so the caller's two values are saved first and written back; they describe the
            // caller's buffer, not the node's.
            DEVICE_CAPABILITIES* caps = stack->Parameters.DeviceCapabilities.Capabilities;
            const DevNode* node = device->DeviceObjectExtension->devnode;
            const USHORT size = caps->Size;
            const USHORT version = caps->Version;
            std::memcpy(static_cast<void*>(caps), &node->capabilities(), sizeof(*caps));
            caps->Size = size;
            caps->Version = version;
            irp->IoStatus.Status = STATUS_SUCCESS;
            break;
        }
        // An unhandled minor keeps its incoming status; for a request built by SendRequest that is
        // STATUS_NOT_SUPPORTED, so a device-state query sent to a bare root device reports not
        // supported.
        default:
            break;
    }
    // The status is read before completion because the IRP must not be touched once
    // IoCompleteRequest has run.
    const NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Only set-power and query-power are answered with success; any other power minor keeps its
// incoming status.
NTSTATUS RootBusPower(DEVICE_OBJECT* /*device*/, IRP* irp) {
    PoStartNextPowerIrp(irp);
    const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    if (minor == IRP_MN_SET_POWER || minor == IRP_MN_QUERY_POWER) {
        irp->IoStatus.Status = STATUS_SUCCESS;
    }
    const NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Used for system-control requests (see RootBusEntry): completes them without changing the status.
NTSTATUS RootBusKeepStatus(DEVICE_OBJECT* /*device*/, IRP* irp) {
    const NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// The root bus sets no AddDevice and no unload; it only answers for the physical device objects
// CreateRootDevice makes with it.
NTSTATUS RootBusEntry(DRIVER_OBJECT* driver, UNICODE_STRING* /*registry_path*/) {
    driver->MajorFunction[IRP_MJ_PNP] = RootBusPnp;
    driver->MajorFunction[IRP_MJ_POWER] = RootBusPower;
    driver->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = RootBusKeepStatus;
    return STATUS_SUCCESS;
}

// The working state maps to D0 and every state from PowerSystemSleeping1 up to just below
// PowerSystemMaximum maps to D3; Address and UINumber get 0xFFFFFFFF, the same values Send puts in
// a fresh capability query.
DEVICE_CAPABILITIES DefaultCapabilities() {
    DEVICE_CAPABILITIES caps{};
    caps.Size = sizeof(caps);
    caps.Version = 1;
    caps.Removable = 1;
    caps.Address = 0xFFFFFFFF;
    caps.UINumber = 0xFFFFFFFF;
    caps.DeviceState[PowerSystemWorking] = PowerDeviceD0;
    for (ULONG s = PowerSystemSleeping1; s < PowerSystemMaximum; ++s)
        caps.DeviceState[s] = PowerDeviceD3;
    caps.SystemWake = PowerSystemUnspecified;
    caps.DeviceWake = PowerDeviceUnspecified;
    return caps;
}

}  // namespace

PnpManager::PnpManager(Kernel& kernel) : kernel_(kernel) {}

PnpManager::~PnpManager() = default;

DevNode* PnpManager::CreateRootDevice(std::u16string instance_id,
                                      const DEVICE_CAPABILITIES* capabilities) {
    // The root bus driver is loaded on the first call; after a failed load root_bus_ is reset to
    // nullptr, so the next call tries the load again.
    if (root_bus_ == nullptr) {
        DriverImage image{u"PnpManager", RootBusEntry, {}};
        if (!NT_SUCCESS(kernel_.drivers().Load(image, u"", &root_bus_))) {
            root_bus_ = nullptr;
            return nullptr;
        }
    }
    // With next_pdo_number_ at 1 the first name is "\Device\00000001" and the next
    // "\Device\00000002"; each byte widens to one char16_t, which works because the text is ASCII.
    // The counter advances even when IoCreateDevice then fails.
    const std::u16string name = [&] {
        char text[32];
        std::snprintf(text, sizeof(text), "\\Device\\%08x", next_pdo_number_++);
        return std::u16string(text, text + std::strlen(text));
    }();
    UNICODE_STRING name_string{};
    name_string.Buffer = const_cast<WCHAR*>(name.data());
    // Length counts bytes, not characters: a 16-character name gives 32. Buffer points into name,
    // which must outlive the IoCreateDevice call.
    name_string.Length = static_cast<USHORT>(name.size() * 2);
    DEVICE_OBJECT* pdo = nullptr;
    if (!NT_SUCCESS(
            IoCreateDevice(root_bus_, 0, &name_string, FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &pdo))) {
        return nullptr;
    }
    // Clearing DO_DEVICE_INITIALIZING marks the physical device object as ready, so drivers can
    // attach to it in AddDrivers.
    pdo->Flags &= ~DO_DEVICE_INITIALIZING;
    DevNode* node = ReportDevice(pdo, std::move(instance_id));
    // These are set after ReportDevice: root_enumerated_ lets FinishRemoval delete this device
    // object, and the given capabilities replace the defaults that ReportDevice stored.
    node->root_enumerated_ = true;
    node->capabilities_ = capabilities != nullptr ? *capabilities : DefaultCapabilities();
    return node;
}

DevNode* PnpManager::ReportDevice(DEVICE_OBJECT* pdo, std::u16string instance_id) {
    // The node is owned by nodes_; a std::list of unique_ptr keeps each DevNode* stable as more
    // nodes are added.
    auto node = std::make_unique<DevNode>();
    node->pdo_ = pdo;
    node->instance_id_ = std::move(instance_id);
    node->capabilities_ = DefaultCapabilities();
    // The back-pointer is stored before the node is published; RootBusPnp and NodeOf read it, and
    // FinishRemoval clears it.
    pdo->DeviceObjectExtension->devnode = node.get();
    std::lock_guard held(mutex_);
    nodes_.push_back(std::move(node));
    return nodes_.back().get();
}

// Returns nullptr once FinishRemoval has deleted a root-enumerated node's physical device object.
DevNode* PnpManager::NodeOf(DEVICE_OBJECT* pdo) {
    return pdo->DeviceObjectExtension->devnode;
}

NTSTATUS PnpManager::AddDrivers(DevNode* node, const std::vector<DRIVER_OBJECT*>& drivers) {
    // Flags a violation unless the caller is at passive level.
    RequirePassive(ViolationKind::PageableAbovePassive, "add-device");
    for (DRIVER_OBJECT* driver : drivers) {
        const PDRIVER_ADD_DEVICE add = driver->DriverExtension->AddDevice;
        // Drivers without an AddDevice routine are skipped.
        if (add == nullptr) continue;
        const NTSTATUS status = add(driver, node->pdo_);
        // Stops at the first failure; add-device calls that already succeeded are not undone.
        if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS PnpManager::SendRequest(DevNode* node, UCHAR minor, DEVICE_CAPABILITIES* capabilities,
                                 ULONG_PTR* information) {
    // The reference keeps the top device alive while the request runs and is released on every
    // path out.
    DEVICE_OBJECT* top = IoGetAttachedDeviceReference(node->pdo_);
    IRP* irp = AllocateThreadedIrp(kernel_, top->StackSize);
    if (irp == nullptr) {
        ObDereferenceObject(top);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // A driver that does not handle the minor passes the IRP down unchanged, so the preloaded
    // STATUS_NOT_SUPPORTED is what reaches the caller.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_PNP;
    next->MinorFunction = minor;
    // Written for every minor; only the root bus's capability-query branch reads it.
    next->Parameters.DeviceCapabilities.Capabilities = capabilities;
    const NTSTATUS status = SendAndWait(top, irp, information);
    ObDereferenceObject(top);
    return status;
}

void PnpManager::SetOpensRefused(DevNode* node, bool refused) {
    std::lock_guard held(kernel_.device_mutex());
    // Walks from the physical device object up through AttachedDevice under the kernel's device
    // mutex, marking every device in the stack.
    for (DEVICE_OBJECT* d = node->pdo_; d != nullptr; d = d->AttachedDevice)
        d->DeviceObjectExtension->opens_refused = refused;
}

bool PnpManager::StackHasOpenFiles(DevNode* node) {
    std::lock_guard held(kernel_.device_mutex());
    for (DEVICE_OBJECT* d = node->pdo_; d != nullptr; d = d->AttachedDevice) {
        // One open file on any device of the stack is enough for true.
        if (d->DeviceObjectExtension->open_count > 0) return true;
    }
    return false;
}

// The node's state after a request that succeeded.
void PnpManager::Transition(DevNode* node, UCHAR minor, NTSTATUS status) {
    // A failed request leaves the state unchanged: a vetoed query-stop keeps the node Started.
    if (!NT_SUCCESS(status)) return;
    switch (minor) {
        case IRP_MN_START_DEVICE:
            node->state_ = DevNodeState::Started;
            break;
        case IRP_MN_QUERY_STOP_DEVICE:
            node->state_ = DevNodeState::StopPending;
            break;
        case IRP_MN_CANCEL_STOP_DEVICE:
            node->state_ = DevNodeState::Started;
            break;
        case IRP_MN_STOP_DEVICE:
            node->state_ = DevNodeState::Stopped;
            break;
        case IRP_MN_QUERY_REMOVE_DEVICE:
            node->state_ = DevNodeState::RemovePending;
            // Once query-remove succeeds, new opens on the stack are refused; cancel-remove lifts
            // the refusal and surprise removal sets it again.
            SetOpensRefused(node, true);
            break;
        case IRP_MN_CANCEL_REMOVE_DEVICE:
            node->state_ = DevNodeState::Started;
            SetOpensRefused(node, false);
            break;
        case IRP_MN_SURPRISE_REMOVAL:
            node->state_ = DevNodeState::SurpriseRemoved;
            SetOpensRefused(node, true);
            break;
        case IRP_MN_REMOVE_DEVICE:
            node->state_ = DevNodeState::Removed;
            break;
        default:
            break;
    }
}

NTSTATUS PnpManager::Send(DevNode* node, UCHAR minor) {
    RequirePassive(ViolationKind::PageableAbovePassive, "a Plug and Play request");
    NTSTATUS status = STATUS_SUCCESS;
    ULONG_PTR information = 0;
    if (minor == IRP_MN_QUERY_CAPABILITIES) {
        // The capability query goes to a local structure prepared the same way as the defaults; on
        // success it replaces the node's stored capabilities, which the root bus hands back on a
        // later query. It triggers no state change.
        DEVICE_CAPABILITIES caps{};
        caps.Size = sizeof(caps);
        caps.Version = 1;
        caps.Address = caps.UINumber = 0xFFFFFFFF;
        status = SendRequest(node, minor, &caps, nullptr);
        if (NT_SUCCESS(status)) node->capabilities_ = caps;
        return status;
    }
    status = SendRequest(node, minor, nullptr, &information);
    // The device-state query returns its PNP_DEVICE_* bits in IoStatus.Information.
    if (minor == IRP_MN_QUERY_PNP_DEVICE_STATE && NT_SUCCESS(status)) {
        node->device_state_ = static_cast<PNP_DEVICE_STATE>(information);
    }
    Transition(node, minor, status);
    // The deletion runs after Transition, so the node already reads Removed when its physical
    // device object goes.
    if (minor == IRP_MN_REMOVE_DEVICE && NT_SUCCESS(status)) FinishRemoval(node);
    return status;
}

NTSTATUS PnpManager::Start(DevNode* node) {
    const NTSTATUS status = Send(node, IRP_MN_START_DEVICE);
    if (!NT_SUCCESS(status)) return status;
    // The results of the follow-up queries are ignored; the start's own status is returned.
    Send(node, IRP_MN_QUERY_CAPABILITIES);
    Send(node, IRP_MN_QUERY_PNP_DEVICE_STATE);
    return status;
}

NTSTATUS PnpManager::Stop(DevNode* node) {
    const NTSTATUS status = Send(node, IRP_MN_QUERY_STOP_DEVICE);
    if (!NT_SUCCESS(status)) {
        // Cancel-stop follows a vetoed query-stop; Transition moves the node back to Started only
        // when that cancel succeeds.
        Send(node, IRP_MN_CANCEL_STOP_DEVICE);
        return status;
    }
    return Send(node, IRP_MN_STOP_DEVICE);
}

int PnpManager::SubscribeRemoval(RemovalListener listener) {
    std::lock_guard held(listeners_mutex_);
    // Ids start at 1 and only increase, so one is never reused.
    const int id = next_listener_++;
    removal_listeners_.emplace(id, std::move(listener));
    return id;
}

void PnpManager::UnsubscribeRemoval(int id) {
    {
        std::lock_guard held(listeners_mutex_);
        // After the erase no new TellRemoval copies the listener; the wait below covers any copy
        // already taken. Calling this from inside a listener would wait on its own call, because
        // the count includes it.
        removal_listeners_.erase(id);
    }
    // A call that took the listener before it went may still be running it.
    kernel_.clock().wait_until(
        qvx::kForever, [&] { return calls_in_progress_ == 0; }, "removal listeners");
}

NTSTATUS PnpManager::TellRemoval(DevNode* node, RemovalStep step) {
    std::vector<RemovalListener> listeners;
    {
        std::lock_guard held(listeners_mutex_);
        // The listeners are copied so that they run without listeners_mutex_ held.
        for (const auto& [id, listener] : removal_listeners_)
            listeners.push_back(listener);
        // The count rises while listeners_mutex_ is still held, so an unsubscribe that erases
        // afterwards is sure to see this call and wait for it.
        kernel_.clock().update([&] { ++calls_in_progress_; });
    }
    NTSTATUS result = STATUS_SUCCESS;
    for (const RemovalListener& listener : listeners) {
        const NTSTATUS status = listener(node, step);
        // Keeps the first error: results SUCCESS, A, B give A.
        if (NT_SUCCESS(result) && !NT_SUCCESS(status)) result = status;
    }
    kernel_.clock().update([&] { --calls_in_progress_; });
    // For the other steps, errors from listeners are ignored.
    return step == RemovalStep::kQueryRemove ? result : STATUS_SUCCESS;
}

NTSTATUS PnpManager::Remove(DevNode* node) {
    // User mode is asked first, so that programs close their handles before the drivers decide.
    NTSTATUS status = TellRemoval(node, RemovalStep::kQueryRemove);
    if (!NT_SUCCESS(status)) {
        TellRemoval(node, RemovalStep::kRemoveCancelled);
        return status;
    }
    status = Send(node, IRP_MN_QUERY_REMOVE_DEVICE);
    // A driver's veto gets cancel-remove sent to the stack, then the listeners hear
    // remove-cancelled.
    if (!NT_SUCCESS(status)) {
        Send(node, IRP_MN_CANCEL_REMOVE_DEVICE);
        TellRemoval(node, RemovalStep::kRemoveCancelled);
        return status;
    }
    status = Send(node, IRP_MN_REMOVE_DEVICE);
    // Listeners hear remove-complete only when the remove request succeeded.
    if (NT_SUCCESS(status)) TellRemoval(node, RemovalStep::kRemoveComplete);
    return status;
}

void PnpManager::SurpriseRemove(DevNode* node) {
    // The results are ignored. The surprise removal refuses new opens, so once the open count
    // reaches zero, FileClosed queues the remove.
    Send(node, IRP_MN_SURPRISE_REMOVAL);
    TellRemoval(node, RemovalStep::kRemoveComplete);
    if (!StackHasOpenFiles(node)) Send(node, IRP_MN_REMOVE_DEVICE);
}

void PnpManager::FileClosed(DEVICE_OBJECT* device) {
    std::vector<DevNode*> ready;
    {
        std::lock_guard held(mutex_);
        for (auto& node : nodes_) {
            if (node->state_ == DevNodeState::SurpriseRemoved && !node->removal_queued_) {
                ready.push_back(node.get());
            }
        }
    }
    (void)device;
    for (DevNode* node : ready) {
        if (StackHasOpenFiles(node)) continue;
        // The remove request comes from the Plug and Play manager's own thread, not from the
        // thread that closed the file.
        node->removal_queued_ = true;
        kernel_.deferred().QueueWork([this, node] { Send(node, IRP_MN_REMOVE_DEVICE); });
    }
}

void PnpManager::FinishRemoval(DevNode* node) {
    // Only physical device objects made by the root bus are deleted here; a bus driver's stay
    // where they are.
    if (!node->root_enumerated_) return;
    // The node stays (its state reads Removed); its physical device object goes.
    DEVICE_OBJECT* pdo = node->pdo_;
    // Cleared before the delete, so NodeOf no longer returns the node through a deleted object.
    pdo->DeviceObjectExtension->devnode = nullptr;
    IoDeleteDevice(pdo);
}

}  // namespace nt
