// Window requests of the host link against the broker of windows.
#include "host/window_requests.h"

#include <chrono>
#include <vector>

#include "platform/win32/host_window_record.h"
#include "platform/win32/win_types.h"

namespace qvx::host {
namespace {

using win::host_link::Message;
using win::host_link::MessageType;
using win::host_link::WindowRecord;
using win::host_link::WindowRequest;

// Copies a wire record field by field into a broker window, turning the two record flag bits into
// the visible and topmost booleans; client stays 0 here because the broker fills it in on Publish.
BrokerWindow FromRecord(const WindowRecord& record) {
    BrokerWindow window;
    window.handle = record.handle;
    window.class_name = record.class_name;
    window.title = record.title;
    window.process_id = record.process_id;
    window.thread_id = record.thread_id;
    window.style = record.style;
    window.ex_style = record.ex_style;
    window.left = record.left;
    window.top = record.top;
    window.right = record.right;
    window.bottom = record.bottom;
    window.visible = (record.flags & win::host_link::kRecordVisible) != 0;
    window.topmost = (record.flags & win::host_link::kRecordTopmost) != 0;
    return window;
}

// The reverse of FromRecord, used for the kList reply; the owning client is not carried in the
// record.
WindowRecord ToRecord(const BrokerWindow& window) {
    WindowRecord record;
    record.handle = window.handle;
    record.process_id = window.process_id;
    record.thread_id = window.thread_id;
    record.style = window.style;
    record.ex_style = window.ex_style;
    record.left = window.left;
    record.top = window.top;
    record.right = window.right;
    record.bottom = window.bottom;
    record.flags = (window.visible ? win::host_link::kRecordVisible : 0) |
                   (window.topmost ? win::host_link::kRecordTopmost : 0);
    record.class_name = window.class_name;
    record.title = window.title;
    return record;
}

// Turns a send's outcome into the reply status; the trailing return covers a value outside the
// three enumerators and reports it as a bad handle.
NTSTATUS StatusOf(SendOutcome outcome) {
    switch (outcome) {
        case SendOutcome::kAnswered:
            return STATUS_SUCCESS;
        case SendOutcome::kNoWindow:
            return STATUS_INVALID_HANDLE;
        case SendOutcome::kTimedOut:
            return STATUS_TIMEOUT;
    }
    return STATUS_INVALID_HANDLE;
}

// Publishes the one record of the request; false for anything else.
bool Publish(WindowBroker& broker, int client, const Message& request) {
    // A publish request must decode and hold exactly one record; a failed decode, an empty list or
    // several records all give false, which RunWindowRequest reports as STATUS_INVALID_PARAMETER.
    std::vector<WindowRecord> records;
    if (!win::host_link::DecodeWindowRecords(request.bytes, &records) || records.size() != 1)
        return false;
    // The request's kWindowRaised flag becomes the broker's raise argument.
    return broker.Publish(client, FromRecord(records.front()),
                          (request.flags & win::host_link::kWindowRaised) != 0);
}

}  // namespace

// The reply echoes the request's id and thread id so the client can match it to the waiting
// thread; status is changed only on failure, and result carries a block number or a send's answer.
Message RunWindowRequest(WindowBroker& broker, int client, const Message& request) {
    Message reply;
    reply.type = MessageType::kWindowReply;
    reply.request_id = request.request_id;
    reply.thread_id = request.thread_id;
    switch (static_cast<WindowRequest>(request.kind)) {
        case WindowRequest::kAllocateBlock: {
            const std::uint32_t first = broker.AllocateBlock(client);
            reply.result = first;
            // The broker returns 0 only when the client already holds kMaxBlocksPerClient blocks,
            // and result then carries that 0.
            if (first == 0) reply.status = STATUS_INSUFFICIENT_RESOURCES;
            return reply;
        }
        case WindowRequest::kPublish:
            if (!Publish(broker, client, request)) reply.status = STATUS_INVALID_PARAMETER;
            return reply;
        case WindowRequest::kWithdraw:
            // A withdraw reports nothing back, whatever the broker made of the handle.
            broker.Withdraw(client, request.window);
            return reply;
        case WindowRequest::kList: {
            std::vector<WindowRecord> records;
            // The broker's order is kept, so the records go out top of the z-order first.
            for (const BrokerWindow& window : broker.TopLevelWindows())
                records.push_back(ToRecord(window));
            reply.bytes = win::host_link::EncodeWindowRecords(records);
            return reply;
        }
        case WindowRequest::kSend: {
            std::optional<Nanos> timeout;
            // INFINITE becomes no time-out, so the wait lasts while the receiver lives; any other
            // value counts in milliseconds, for example 500 waits at most half a second.
            if (request.timeout_ms != INFINITE)
                timeout = std::chrono::milliseconds(request.timeout_ms);
            // This call blocks the connection's thread until the answer, the time-out, or the
            // receiver or this client leaving; passing client as sender lets its own leaving end
            // the wait.
            const SendResult sent = broker.Send(request.window, request.message, request.wparam,
                                                request.lparam, timeout, client);
            reply.status = StatusOf(sent.outcome);
            reply.result = sent.result;
            return reply;
        }
        case WindowRequest::kPost:
            // Post fails only when no window has that handle.
            if (!broker.Post(request.window, request.message, request.wparam, request.lparam))
                reply.status = STATUS_INVALID_HANDLE;
            return reply;
    }
    // A kind that matches none of the six cases above gets an invalid parameter.
    reply.status = STATUS_INVALID_PARAMETER;
    return reply;
}

// The broker's number travels as request_id: 0 for a posted message, otherwise the number the
// client must give back with its answer.
Message DeliveryMessage(const WindowDelivery& delivery) {
    Message message;
    message.type = MessageType::kWindowDelivery;
    message.request_id = delivery.number;
    message.thread_id = 0;
    message.window = delivery.window;
    message.message = delivery.message;
    message.wparam = delivery.wparam;
    message.lparam = delivery.lparam;
    return message;
}

}  // namespace qvx::host
