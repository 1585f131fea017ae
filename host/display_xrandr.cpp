// Reading the X display's monitors through XRandR.
#include "host/display_xrandr.h"

#include <cstdlib>

#if QVX_HAVE_XRANDR
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <map>
#include <memory>
#include <vector>
#endif

namespace qvx::host {

#if QVX_HAVE_XRANDR

namespace {

// A mode's refresh rate in whole hertz, rounded; 60 when the mode does not say.
std::uint32_t RefreshHz(const XRRScreenResources& resources, RRMode mode) {
    for (int i = 0; i < resources.nmode; ++i) {
        const XRRModeInfo& info = resources.modes[i];
        if (info.id != mode) continue;
        const double pixels = static_cast<double>(info.hTotal) * info.vTotal;
        if (pixels <= 0 || info.dotClock == 0) break;
        return static_cast<std::uint32_t>(static_cast<double>(info.dotClock) / pixels + 0.5);
    }
    return 60;
}

struct Output {
    RECT desktop;
    std::uint32_t refresh_hz;
    bool primary;
};

std::vector<Output> ActiveOutputs(Display* display, Window root) {
    std::vector<Output> outputs;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (resources == nullptr) return outputs;
    const RROutput primary = XRRGetOutputPrimary(display, root);
    // Outputs that mirror each other share one CRTC: they are one monitor of the desktop.
    std::map<RRCrtc, std::size_t> seen;
    for (int i = 0; i < resources->noutput; ++i) {
        XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (output == nullptr) continue;
        const auto mirrored = seen.find(output->crtc);
        if (output->connection != RR_Disconnected && mirrored != seen.end()) {
            if (resources->outputs[i] == primary) outputs[mirrored->second].primary = true;
        } else if (output->connection != RR_Disconnected && output->crtc != 0) {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc)) {
                if (crtc->width > 0 && crtc->height > 0) {
                    seen.emplace(output->crtc, outputs.size());
                    outputs.push_back({{crtc->x, crtc->y, crtc->x + static_cast<LONG>(crtc->width),
                                        crtc->y + static_cast<LONG>(crtc->height)},
                                       RefreshHz(*resources, crtc->mode),
                                       resources->outputs[i] == primary});
                }
                XRRFreeCrtcInfo(crtc);
            }
        }
        XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(resources);
    return outputs;
}

}  // namespace

bool DisplayLayoutFromXRandR(win::DisplayLayout* layout, std::string* error) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        *error = "--displays x: no X display (DISPLAY is not set)";
        return false;
    }
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(name), XCloseDisplay);
    if (display == nullptr) {
        *error = std::string("--displays x: cannot open the X display ") + name;
        return false;
    }
    int event_base = 0, error_base = 0;
    if (!XRRQueryExtension(display.get(), &event_base, &error_base)) {
        *error = std::string("--displays x: the X display ") + name + " has no XRandR extension";
        return false;
    }
    const int screen = DefaultScreen(display.get());
    std::vector<Output> outputs = ActiveOutputs(display.get(), RootWindow(display.get(), screen));
    if (outputs.empty()) {
        *error = std::string("--displays x: the X display ") + name + " has no active output";
        return false;
    }
    if (outputs.size() > win::kMaxMonitors) {
        *error = "--displays x: the X display has more than 16 monitors";
        return false;
    }
    std::size_t primary = 0;
    for (std::size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i].primary) primary = i;
    const LONG dx = outputs[primary].desktop.left, dy = outputs[primary].desktop.top;
    const int depth = DefaultDepth(display.get(), screen);
    win::DisplayLayout made;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        win::MonitorLayout monitor;
        monitor.device_name = "\\\\.\\Display" + std::to_string(i + 1);
        const RECT& at = outputs[i].desktop;
        monitor.desktop = {at.left - dx, at.top - dy, at.right - dx, at.bottom - dy};
        monitor.primary = i == primary;
        monitor.work_area = monitor.desktop;
        if (monitor.primary && monitor.desktop.bottom - monitor.desktop.top > win::kTaskbarHeight)
            monitor.work_area.bottom -= win::kTaskbarHeight;
        // A 24-bit visual is stored in 32 bits; a deeper one (30 bits a pixel) too.
        monitor.bits_per_pixel = depth >= 24 ? 32 : static_cast<std::uint32_t>(depth);
        monitor.refresh_hz = outputs[i].refresh_hz;
        made.monitors.push_back(monitor);
    }
    if (const win::LayoutError problem = win::CheckDisplayLayout(made);
        problem != win::LayoutError::kNone) {
        *error = "--displays x: the X display's monitors make no layout: " +
                 std::string(win::LayoutErrorText(problem));
        return false;
    }
    *layout = std::move(made);
    return true;
}

#else

bool DisplayLayoutFromXRandR(win::DisplayLayout* /*layout*/, std::string* error) {
    *error = "--displays x: this qvxhost was built without XRandR (libxrandr-dev was not found)";
    return false;
}

#endif

}  // namespace qvx::host
