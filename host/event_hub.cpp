// Carrying the host's events to the clients that subscribed to them.
#include "host/event_hub.h"

#include <cstring>
#include <utility>

#include "platform/base/guid.h"
#include "platform/base/strings.h"
#include "platform/nt/device_interface.h"
#include "platform/nt/kernel.h"

namespace qvx::host {

namespace {

using win::host_link::Message;
using win::host_link::MessageType;

std::vector<std::uint8_t> GuidBytes(const GUID& guid) {
    std::vector<std::uint8_t> bytes(16);
    const auto put = [&](std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put(0, guid.Data1, 4);
    put(4, guid.Data2, 2);
    put(6, guid.Data3, 2);
    std::memcpy(bytes.data() + 8, guid.Data4.data(), 8);
    return bytes;
}

std::uint32_t StepKind(nt::RemovalStep step) {
    switch (step) {
        case nt::RemovalStep::kQueryRemove:
            return win::host_link::kEventQueryRemove;
        case nt::RemovalStep::kRemoveComplete:
            return win::host_link::kEventRemoveComplete;
        case nt::RemovalStep::kRemoveCancelled:
            return win::host_link::kEventRemoveCancelled;
    }
    return 0;
}

}  // namespace

std::string UserInterfaceName(const std::u16string& link) {
    std::u16string name = link;
    if (name.starts_with(u"\\??\\")) name[1] = u'\\';
    return Utf16ToUtf8(name);
}

EventHub::EventHub() : own_clock_(std::make_unique<RealClock>()), clock_(*own_clock_) {}

EventHub::EventHub(Clock& clock) : clock_(clock) {}

EventHub::~EventHub() {
    Detach();
}

void EventHub::Attach(nt::Kernel& kernel) {
    std::lock_guard attached(attach_mutex_);
    if (kernel_ != nullptr) return;
    kernel_ = &kernel;
    interface_listener_ = kernel.interfaces().Subscribe(
        [this](const GUID& interface_class, const std::u16string& link, bool arrived) {
            Publish(arrived ? win::host_link::kEventInterfaceArrival
                            : win::host_link::kEventInterfaceRemoval,
                    UserInterfaceName(link), GuidBytes(interface_class));
        });
    removal_listener_ = kernel.pnp().SubscribeRemoval(
        [this](nt::DevNode* node, nt::RemovalStep step) { return OnRemoval(node, step); });
}

void EventHub::Detach() {
    std::lock_guard attached(attach_mutex_);
    if (kernel_ == nullptr) return;
    kernel_->interfaces().Unsubscribe(interface_listener_);
    kernel_->pnp().UnsubscribeRemoval(removal_listener_);
    kernel_ = nullptr;
}

int EventHub::Join(Sender sender) {
    std::lock_guard held(mutex_);
    const int id = next_client_++;
    clients_[id].sender = std::move(sender);
    return id;
}

void EventHub::Leave(int client) {
    {
        std::lock_guard held(mutex_);
        clients_.erase(client);
    }
    // A program that has gone holds no removal back.
    clock_.update([&] {
        for (Round* round : rounds_) {
            std::erase_if(round->waiting,
                          [&](const auto& entry) { return entry.second == client; });
        }
    });
}

void EventHub::SetKinds(int client, std::uint32_t kinds) {
    std::lock_guard held(mutex_);
    if (const auto found = clients_.find(client); found != clients_.end())
        found->second.kinds = kinds;
}

void EventHub::WatchDevice(int client, std::uint64_t device, const nt::DevNode* node) {
    std::lock_guard held(mutex_);
    if (const auto found = clients_.find(client); found != clients_.end())
        found->second.devices[device] = node;
}

void EventHub::UnwatchDevice(int client, std::uint64_t device) {
    std::lock_guard held(mutex_);
    if (const auto found = clients_.find(client); found != clients_.end())
        found->second.devices.erase(device);
}

void EventHub::Answer(int client, std::uint32_t number, NTSTATUS status) {
    clock_.update([&] {
        for (Round* round : rounds_) {
            const auto waiting = round->waiting.find(number);
            if (waiting == round->waiting.end() || waiting->second != client) continue;
            round->waiting.erase(waiting);
            if (!NT_SUCCESS(status) && NT_SUCCESS(round->veto)) round->veto = status;
        }
    });
}

void EventHub::SendEvent(Client& client, std::uint32_t number, std::uint32_t kind,
                         std::uint64_t device, std::string text, std::vector<std::uint8_t> bytes) {
    Message event;
    event.type = MessageType::kEvent;
    event.request_id = number;
    event.thread_id = 0;
    event.kind = kind;
    event.device = device;
    event.text = std::move(text);
    event.bytes = std::move(bytes);
    client.sender(std::move(event));
}

void EventHub::Publish(std::uint32_t kind, std::string text, std::vector<std::uint8_t> bytes) {
    std::lock_guard held(mutex_);
    for (auto& [id, client] : clients_) {
        if ((client.kinds & kind) != 0) SendEvent(client, next_event_++, kind, 0, text, bytes);
    }
}

NTSTATUS EventHub::OnRemoval(const nt::DevNode* node, nt::RemovalStep step) {
    const std::uint32_t kind = StepKind(step);
    if (step != nt::RemovalStep::kQueryRemove) {
        std::lock_guard held(mutex_);
        for (auto& [id, client] : clients_) {
            for (auto it = client.devices.begin(); it != client.devices.end();) {
                const auto next = std::next(it);
                if (it->second == node) {
                    SendEvent(client, next_event_++, kind, it->first, {}, {});
                    // The device is gone: its number means nothing any more.
                    if (step == nt::RemovalStep::kRemoveComplete) client.devices.erase(it);
                }
                it = next;
            }
        }
        return STATUS_SUCCESS;
    }
    // The bound runs from before the first question goes out.
    const Nanos deadline = DeadlineAfter(clock_.now(), kQueryRemoveAnswerTime);
    Round round;
    {
        std::lock_guard held(mutex_);
        // The round is listed before any event goes, so that no answer comes before it.
        {
            auto clock_held = clock_.lock();
            rounds_.push_back(&round);
        }
        for (auto& [id, client] : clients_) {
            for (const auto& [device, watched] : client.devices) {
                if (watched != node) continue;
                const std::uint32_t number = next_event_++;
                {
                    auto clock_held = clock_.lock();
                    round.waiting[number] = id;
                }
                SendEvent(client, number, kind, device, {}, {});
            }
        }
    }
    clock_.wait_until(
        deadline, [&] { return round.waiting.empty() || !NT_SUCCESS(round.veto); },
        "the programs' answers to a query-remove");
    auto clock_held = clock_.lock();
    rounds_.remove(&round);
    return round.veto;
}

}  // namespace qvx::host
