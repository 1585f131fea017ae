// The host's events for a process: its subscriptions, and the routing of each event the link
// receives to the callback that asked for it.
#include "platform/win32/host_events.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/base/strings.h"
#include "platform/win32/device_io.h"
#include "platform/win32/host_connection.h"
#include "platform/win32/kernel_object.h"
#include "platform/win32/nt_status_error.h"
#include "platform/win32/process.h"

namespace win {
namespace {

using host_link::Message;
using host_link::MessageType;

constexpr std::uint32_t kBroadcastKinds = host_link::kEventDisplayChange |
                                          host_link::kEventInterfaceArrival |
                                          host_link::kEventInterfaceRemoval;

bool IsRemovalStep(std::uint32_t kind) {
    return kind == host_link::kEventQueryRemove || kind == host_link::kEventRemoveComplete ||
           kind == host_link::kEventRemoveCancelled;
}

// One link's subscriptions. The callbacks run on the link's event thread, bound to the process
// that subscribed, so that they may use its handles.
class Router {
  public:
    explicit Router(Process& process) : process_(process) {}

    void SetBroadcast(HostEventCallback callback) {
        std::lock_guard held(mutex_);
        broadcast_ = std::move(callback);
    }
    void Watch(std::uint64_t device, HANDLE handle, std::weak_ptr<KernelObject> object,
               HostEventCallback callback) {
        std::lock_guard held(mutex_);
        watches_[device] = {std::move(object), handle, std::move(callback)};
    }
    void Unwatch(std::uint64_t device) {
        std::lock_guard held(mutex_);
        watches_.erase(device);
    }

    NTSTATUS Handle(const Message& message) {
        HostEvent event;
        event.kind = message.kind;
        HostEventCallback callback;
        {
            std::lock_guard held(mutex_);
            if (IsRemovalStep(message.kind)) {
                const auto found = watches_.find(message.device);
                if (found == watches_.end()) return STATUS_SUCCESS;
                // A handle closed since: its device number may be another handle's by now.
                if (found->second.object.expired()) {
                    watches_.erase(found);
                    return STATUS_SUCCESS;
                }
                event.handle = found->second.handle;
                callback = found->second.callback;
                if (message.kind == host_link::kEventRemoveComplete) watches_.erase(found);
            } else {
                callback = broadcast_;
                event.name = qvx::Utf8ToAnsi(message.text);
                event.bytes = message.bytes;
            }
        }
        if (!callback) return STATUS_SUCCESS;
        if (Process::CurrentOrNull() == &process_) return callback(event);
        ProcessScope scope(process_);
        return callback(event);
    }

  private:
    struct Watched {
        std::weak_ptr<KernelObject> object;  // the handle's device: gone once it is closed
        HANDLE handle = nullptr;
        HostEventCallback callback;
    };
    Process& process_;
    std::mutex mutex_;
    HostEventCallback broadcast_;               // guarded by mutex_
    std::map<std::uint64_t, Watched> watches_;  // by device number; guarded by mutex_
};

// The router of each link, made (and set as its event handler) on the first subscription.
std::shared_ptr<Router> RouterOf(const std::shared_ptr<HostLink>& link) {
    static std::mutex mutex;
    static std::map<HostLink*, std::pair<std::weak_ptr<HostLink>, std::shared_ptr<Router>>> routers;
    std::lock_guard held(mutex);
    std::erase_if(routers, [](const auto& entry) { return entry.second.first.expired(); });
    auto& entry = routers[link.get()];
    if (entry.second == nullptr) {
        entry = {link, std::make_shared<Router>(Process::Current())};
        link->SetEventHandler(
            [router = entry.second](const Message& event) { return router->Handle(event); });
    }
    return entry.second;
}

DWORD Subscribe(HostLink& link, std::uint32_t kind, std::uint64_t device) {
    Message request;
    request.type = MessageType::kSubscribe;
    request.kind = kind;
    request.device = device;
    const std::optional<Message> reply = link.Call(std::move(request));
    if (!reply) return ERROR_DEVICE_NOT_CONNECTED;
    return NT_SUCCESS(reply->status) ? ERROR_SUCCESS : RtlNtStatusToDosError(reply->status);
}

// The host link and device number of a device handle of the calling process.
DWORD LinkOfHandle(HANDLE handle, std::shared_ptr<HostLink>* link, std::uint64_t* device) {
    std::shared_ptr<DeviceGateway> gateway;
    if (!device_io::GatewayDevice(handle, &gateway, device)) return ERROR_INVALID_HANDLE;
    *link = std::dynamic_pointer_cast<HostLink>(gateway);
    return *link == nullptr ? ERROR_NOT_SUPPORTED : ERROR_SUCCESS;
}

}  // namespace

DWORD SubscribeHostEvents(std::uint32_t kinds, HostEventCallback callback) {
    if ((kinds & ~kBroadcastKinds) != 0) return ERROR_INVALID_PARAMETER;
    DWORD error = ERROR_SUCCESS;
    const std::shared_ptr<HostLink> link = CurrentHostLink(&error);
    if (link == nullptr) return error;
    const std::shared_ptr<Router> router = RouterOf(link);
    // Set first: an event may come before the subscription's reply.
    router->SetBroadcast(kinds != 0 ? std::move(callback) : HostEventCallback());
    const DWORD result = Subscribe(*link, kinds, 0);
    if (result != ERROR_SUCCESS) router->SetBroadcast({});
    return result;
}

DWORD SubscribeDeviceHandleEvents(HANDLE device, HostEventCallback callback) {
    std::shared_ptr<HostLink> link;
    std::uint64_t number = 0;
    if (const DWORD error = LinkOfHandle(device, &link, &number); error != ERROR_SUCCESS)
        return error;
    const std::shared_ptr<Router> router = RouterOf(link);
    router->Watch(number, device, Process::Current().Object<KernelObject>(device),
                  std::move(callback));
    const DWORD result = Subscribe(*link, host_link::kEventDeviceHandle, number);
    if (result != ERROR_SUCCESS) router->Unwatch(number);
    return result;
}

DWORD UnsubscribeDeviceHandleEvents(HANDLE device) {
    std::shared_ptr<HostLink> link;
    std::uint64_t number = 0;
    if (const DWORD error = LinkOfHandle(device, &link, &number); error != ERROR_SUCCESS)
        return error;
    RouterOf(link)->Unwatch(number);
    return Subscribe(*link, 0, number);
}

}  // namespace win
