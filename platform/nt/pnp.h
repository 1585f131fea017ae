// The Plug and Play manager: device nodes around physical device objects, the drivers'
// add-device calls that build each node's stack, and the requests that start, stop and remove
// it, sent in the platform's order. A test (and the host) drives each step and sees each
// driver's answer, vetoes included.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/nt/device_object.h"
#include "platform/nt/power_types.h"

namespace nt {

enum class DevNodeState {
    Added,  // drivers added, not started
    Started,
    StopPending,  // query-stop succeeded
    Stopped,
    RemovePending,    // query-remove succeeded
    SurpriseRemoved,  // surprise removal sent; removal follows when the last file closes
    Removed,
};

class DevNode {
  public:
    DEVICE_OBJECT* pdo() const { return pdo_; }
    const std::u16string& instance_id() const { return instance_id_; }
    DevNodeState state() const { return state_; }
    // What the last query of the PnP device state returned (PNP_DEVICE_* bits).
    PNP_DEVICE_STATE device_state() const { return device_state_; }
    const DEVICE_CAPABILITIES& capabilities() const { return capabilities_; }

  private:
    friend class PnpManager;
    DEVICE_OBJECT* pdo_ = nullptr;
    std::u16string instance_id_;
    DevNodeState state_ = DevNodeState::Added;
    PNP_DEVICE_STATE device_state_ = 0;
    DEVICE_CAPABILITIES capabilities_{};
    bool root_enumerated_ = false;
    bool removal_queued_ = false;
};

// The removal steps that user mode hears of for the handles it holds open on a node's stack.
enum class RemovalStep {
    kQueryRemove,      // before the drivers are asked; the listener's error vetoes the removal
    kRemoveComplete,   // after the remove request (also after a surprise removal)
    kRemoveCancelled,  // after a veto, of user mode's or of a driver's
};

class PnpManager {
  public:
    // Told of each node's removal steps, on the thread that drives the removal and with no lock
    // held, so that it may wait for user mode (which may close files on the node meanwhile).
    // Its result counts for kQueryRemove only.
    using RemovalListener = std::function<NTSTATUS(DevNode* node, RemovalStep step)>;
    int SubscribeRemoval(RemovalListener listener);
    // Once it returns, the listener is not called again.
    void UnsubscribeRemoval(int id);

    explicit PnpManager(Kernel& kernel);
    ~PnpManager();
    PnpManager(const PnpManager&) = delete;
    PnpManager& operator=(const PnpManager&) = delete;

    // A node whose physical device object the kernel's root bus makes, e.g. "ROOT\QVXTCH\0000".
    // capabilities: what the bus answers to a capability query (defaults: removable, D3 for
    // every sleeping state).
    DevNode* CreateRootDevice(std::u16string instance_id,
                              const DEVICE_CAPABILITIES* capabilities = nullptr);
    // A node for a physical device object that a bus driver made.
    DevNode* ReportDevice(DEVICE_OBJECT* pdo, std::u16string instance_id);
    // Calls each driver's add-device with the node's physical device object, in order (lower
    // filters, function driver, upper filters); stops at the first failure.
    NTSTATUS AddDrivers(DevNode* node, const std::vector<DRIVER_OBJECT*>& drivers);

    // Start, then the capability and device-state queries that follow a start.
    NTSTATUS Start(DevNode* node);
    // Query-stop, then stop; a veto is followed by cancel-stop and returned.
    NTSTATUS Stop(DevNode* node);
    // The removal listeners' query-remove, then query-remove, then remove; a veto (a listener's,
    // which the drivers never hear of, or a driver's, followed by cancel-remove) is returned and
    // the listeners hear remove-cancelled; after the removal they hear remove-complete, and a
    // root-enumerated physical device object is deleted.
    NTSTATUS Remove(DevNode* node);
    // Surprise removal now, then the listeners' remove-complete; the remove request follows once
    // no file is open on the stack.
    void SurpriseRemove(DevNode* node);
    // One request to the top of the node's stack (for tests that drive single steps), with the
    // state change it implies on success.
    NTSTATUS Send(DevNode* node, UCHAR minor);

    // Called when a file on the device closes: finishes a surprise removal.
    void FileClosed(DEVICE_OBJECT* device);
    DevNode* NodeOf(DEVICE_OBJECT* pdo);

  private:
    NTSTATUS SendRequest(DevNode* node, UCHAR minor, DEVICE_CAPABILITIES* capabilities,
                         ULONG_PTR* information);
    void SetOpensRefused(DevNode* node, bool refused);
    bool StackHasOpenFiles(DevNode* node);
    void FinishRemoval(DevNode* node);
    void Transition(DevNode* node, UCHAR minor, NTSTATUS status);
    // Tells every removal listener; the first error of a query-remove is the result.
    NTSTATUS TellRemoval(DevNode* node, RemovalStep step);

    Kernel& kernel_;
    DRIVER_OBJECT* root_bus_ = nullptr;
    std::mutex mutex_;
    std::list<std::unique_ptr<DevNode>> nodes_;
    ULONG next_pdo_number_ = 1;
    // The removal listeners: guarded by listeners_mutex_. Calls run with no lock held (a
    // listener may wait on the clock for programs to answer, and another removal may come
    // meanwhile); calls_in_progress_ (the clock's lock) counts them, so that an unsubscribe can
    // wait through the clock for the calls that may still use its listener.
    std::mutex listeners_mutex_;
    std::map<int, RemovalListener> removal_listeners_;
    int calls_in_progress_ = 0;
    int next_listener_ = 1;
};

}  // namespace nt
