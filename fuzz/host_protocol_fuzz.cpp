// Fuzz target for the host link's frames: any bytes, read as a stream of frames as the host's
// connection reads them, never fault; every frame that decodes encodes back to the same bytes
// and decodes to the same message, and a refusal hands nothing out.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/win32/host_protocol.h"

namespace {

using win::host_link::DecodeResult;
using win::host_link::Message;

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "host link invariant broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    while (!input.empty()) {
        Message message;
        message.pid = 0x5EED;
        std::size_t consumed = 0;
        const DecodeResult result = win::host_link::DecodeFrame(input, &message, &consumed);
        if (result != DecodeResult::kDecoded) {
            Check(consumed == 0 && message.pid == 0x5EED, "a refused frame handed something out");
            break;
        }
        Check(consumed >= win::host_link::kLengthSize + win::host_link::kHeaderSize &&
                  consumed <= input.size(),
              "consumed outside the frame");
        std::vector<std::uint8_t> frame;
        Check(
            win::host_link::EncodeFrame(message, &frame) == win::host_link::EncodeResult::kEncoded,
            "a decoded message does not encode");
        // A hello of another version may carry fields this version skips; all else is exact.
        if (message.version == win::host_link::kProtocolVersion) {
            Check(std::vector<std::uint8_t>(input.begin(), input.begin() + consumed) == frame,
                  "re-encoding changed the frame");
        }
        Message again;
        std::size_t again_consumed = 0;
        Check(
            win::host_link::DecodeFrame(frame, &again, &again_consumed) == DecodeResult::kDecoded &&
                again == message && again_consumed == frame.size(),
            "a re-encoded frame decodes differently");
        input = input.subspan(consumed);
    }
    return 0;
}
