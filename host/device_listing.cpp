// Listing a running host's devices and WMI data blocks, as text for qvxctl to print as it is.
#include "host/device_listing.h"

#include <cstdio>
#include <cstring>

#include "platform/base/guid.h"
#include "platform/base/strings.h"
#include "platform/nt/device_interface.h"
#include "platform/nt/object_names.h"
#include "platform/nt/thread.h"
#include "platform/nt/wmi.h"

namespace qvx::host {
namespace {

// MSMouse_PortInformation, the block QvxTch serves for each touchscreen.
const GUID kPortInformationGuid{
    0x4731F89C, 0x71CB, 0x11D1, {0xA5, 0x2C, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0x10}};

// "\DosDevices\COM1" or "\??\COM1" as a user program opens it: "\\.\COM1".
std::string UserName(const std::u16string& kernel_name) {
    const std::size_t slash = kernel_name.rfind(u'\\');
    return "\\\\.\\" + Utf16ToUtf8(kernel_name.substr(slash + 1));
}

std::uint32_t U32At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The fields of a block whose layout is known here, else nothing.
std::string Decoded(const GUID& guid, std::span<const std::uint8_t> data) {
    if (guid == kPortInformationGuid && data.size() == 20) {
        return "connector type " + std::to_string(U32At(data, 0)) + ", data queue size " +
               std::to_string(U32At(data, 4)) + ", errors " + std::to_string(U32At(data, 8)) +
               ", buttons " + std::to_string(U32At(data, 12)) + ", hardware type " +
               std::to_string(U32At(data, 16));
    }
    return {};
}

std::string StatusText(NTSTATUS status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

}  // namespace

std::string DescribeDevices(nt::Kernel& kernel, const std::vector<Holder>& holders) {
    std::string text = "devices:\n";
    for (const std::u16string& name : kernel.names().List(u"\\Device"))
        text += "  " + Utf16ToUtf8(name) + "\n";
    text += "user names:\n";
    for (const std::u16string& name : kernel.names().List(u"\\DosDevices")) {
        const std::u16string target = kernel.names().LinkTarget(name);
        text += "  " + UserName(name);
        if (!target.empty()) text += " -> " + Utf16ToUtf8(target);
        text += "\n";
    }
    text += "enabled device interfaces:\n";
    const auto interfaces = kernel.interfaces().AllEnabled();
    if (interfaces.empty()) text += "  none\n";
    for (const auto& entry : interfaces)
        text += "  " + FormatGuid(entry.interface_class) + "  " + Utf16ToUtf8(entry.link) + "\n";
    text += "client processes:\n";
    if (holders.empty()) text += "  none\n";
    for (const Holder& holder : holders) {
        text += "  pid " + std::to_string(holder.caller.pid) + ", uid " +
                std::to_string(holder.caller.uid) + " (" + holder.caller.user_sid + "):";
        if (holder.devices.empty()) text += " nothing open";
        for (std::size_t i = 0; i < holder.devices.size(); ++i)
            text += (i == 0 ? " " : ", ") + Utf16ToUtf8(holder.devices[i]);
        text += "\n";
    }
    return text;
}

std::string DescribeWmi(nt::Kernel& kernel) {
    // The queries are requests to the drivers: the calling thread (a socket server's) asks as a
    // system thread of the kernel for their length.
    nt::KTHREAD thread;
    thread.kernel = &kernel;
    thread.name = "qvxhost WMI listing";
    nt::ThreadBinding bound(&thread);
    const std::vector<GUID> guids = kernel.wmi().Guids();
    if (guids.empty()) return "no WMI data blocks\n";
    std::string text;
    for (const GUID& guid : guids) {
        text += FormatGuid(guid);
        if (guid == kPortInformationGuid) text += " (mouse port information)";
        text += "\n";
        for (const nt::WmiBlockResult& block : kernel.wmi().QueryDataBlock(guid)) {
            text += "  instance " + Utf16ToUtf8(block.instance_name) + ": ";
            if (!NT_SUCCESS(block.status)) {
                text += "status " + StatusText(block.status) + "\n";
                continue;
            }
            text += std::to_string(block.data.size()) + " bytes: " + HexBytes(block.data) + "\n";
            const std::string fields = Decoded(guid, block.data);
            if (!fields.empty()) text += "    " + fields + "\n";
        }
    }
    return text;
}

}  // namespace qvx::host
