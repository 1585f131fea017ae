// The system colours: the platform's default scheme for the flavour, or the user's colours from
// HKCU\Control Panel\Colors, read through the calling process's registry.
#include <array>
#include <cstdio>

#include "platform/ui/gdi_state.h"
#include "platform/win32/process.h"
#include "platform/win32/registry_api.h"

namespace win::ui::gdi {
namespace {

struct SystemColourEntry {
    const char* value_name;  // the user's value under Control Panel\Colors
    COLORREF classic;        // Windows 95, 98 and NT 4
    COLORREF windows2000;
};

// By index; a null name marks an index the system has no colour for.
constexpr SystemColourEntry kSystemColours[] = {
    {"Scrollbar", RGB(192, 192, 192), RGB(212, 208, 200)},
    {"Background", RGB(0, 128, 128), RGB(58, 110, 165)},
    {"ActiveTitle", RGB(0, 0, 128), RGB(10, 36, 106)},
    {"InactiveTitle", RGB(128, 128, 128), RGB(128, 128, 128)},
    {"Menu", RGB(192, 192, 192), RGB(212, 208, 200)},
    {"Window", RGB(255, 255, 255), RGB(255, 255, 255)},
    {"WindowFrame", RGB(0, 0, 0), RGB(0, 0, 0)},
    {"MenuText", RGB(0, 0, 0), RGB(0, 0, 0)},
    {"WindowText", RGB(0, 0, 0), RGB(0, 0, 0)},
    {"TitleText", RGB(255, 255, 255), RGB(255, 255, 255)},
    {"ActiveBorder", RGB(192, 192, 192), RGB(212, 208, 200)},
    {"InactiveBorder", RGB(192, 192, 192), RGB(212, 208, 200)},
    {"AppWorkspace", RGB(128, 128, 128), RGB(128, 128, 128)},
    {"Hilight", RGB(0, 0, 128), RGB(10, 36, 106)},
    {"HilightText", RGB(255, 255, 255), RGB(255, 255, 255)},
    {"ButtonFace", RGB(192, 192, 192), RGB(212, 208, 200)},
    {"ButtonShadow", RGB(128, 128, 128), RGB(128, 128, 128)},
    {"GrayText", RGB(128, 128, 128), RGB(128, 128, 128)},
    {"ButtonText", RGB(0, 0, 0), RGB(0, 0, 0)},
    {"InactiveTitleText", RGB(192, 192, 192), RGB(212, 208, 200)},
    {"ButtonHilight", RGB(255, 255, 255), RGB(255, 255, 255)},
    {"ButtonDkShadow", RGB(0, 0, 0), RGB(64, 64, 64)},
    {"ButtonLight", RGB(192, 192, 192), RGB(212, 208, 200)},
    {"InfoText", RGB(0, 0, 0), RGB(0, 0, 0)},
    {"InfoWindow", RGB(255, 255, 225), RGB(255, 255, 225)},
    {"ButtonAlternateFace", RGB(192, 192, 192), RGB(181, 181, 181)},
    {"HotTrackingColor", RGB(0, 0, 128), RGB(0, 0, 128)},
    {"GradientActiveTitle", RGB(16, 132, 208), RGB(166, 202, 240)},
    {"GradientInactiveTitle", RGB(181, 181, 181), RGB(192, 192, 192)},
};
constexpr int kSystemColourCount = static_cast<int>(std::size(kSystemColours));

// The user's "R G B" value under the open key, when a well-formed one is there.
std::optional<COLORREF> UserColour(HKEY key, const char* value_name) {
    char text[32] = {};
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    const LONG error =
        RegQueryValueEx(key, value_name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    if (error != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    unsigned red = 0, green = 0, blue = 0;
    if (std::sscanf(text, "%u %u %u", &red, &green, &blue) != 3 || red > 255 || green > 255 ||
        blue > 255)
        return std::nullopt;
    return RGB(static_cast<BYTE>(red), static_cast<BYTE>(green), static_cast<BYTE>(blue));
}

COLORREF DefaultColour(const Process* process, int index) {
    const bool classic = process != nullptr && process->flavour() != Flavour::kWin2000;
    return classic ? kSystemColours[index].classic : kSystemColours[index].windows2000;
}

// A process's system colours, read from its user's store with no lock of the layer held and
// only looked up under them.
class ProcessColours final : public ProcessAttachment {
  public:
    std::mutex mutex;
    bool read = false;                                   // guarded by mutex
    std::array<COLORREF, kSystemColourCount> colours{};  // guarded by mutex
};
const int colours_key = 0;

std::shared_ptr<ProcessColours> ColoursOf(Process& process) {
    return std::static_pointer_cast<ProcessColours>(
        process.Attachment(&colours_key, [] { return std::make_shared<ProcessColours>(); }));
}

// Reads the indices in [first, last) of the calling thread's process from its user's store
// (the whole table when it was not read yet). No lock of the layer held.
void ReadColours(int first, int last) {
    Process* process = Process::CurrentOrNull();
    if (process == nullptr) return;
    const auto table = ColoursOf(*process);
    {
        std::lock_guard held(table->mutex);
        if (!table->read) first = 0, last = kSystemColourCount;
    }
    std::array<COLORREF, kSystemColourCount> read{};
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, "Control Panel\\Colors", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        key = nullptr;
    for (int index = first; index < last; ++index) {
        std::optional<COLORREF> user;
        if (key != nullptr) user = UserColour(key, kSystemColours[index].value_name);
        read[static_cast<std::size_t>(index)] = user.value_or(DefaultColour(process, index));
    }
    if (key != nullptr) RegCloseKey(key);
    std::lock_guard held(table->mutex);
    for (int index = first; index < last; ++index)
        table->colours[static_cast<std::size_t>(index)] = read[static_cast<std::size_t>(index)];
    table->read = true;
}

}  // namespace

std::optional<COLORREF> SystemColour(int index) {
    if (index < 0 || index >= kSystemColourCount) return std::nullopt;
    Process* process = Process::CurrentOrNull();
    if (process != nullptr) {
        if (const auto found =
                std::static_pointer_cast<ProcessColours>(process->FindAttachment(&colours_key))) {
            std::lock_guard held(found->mutex);
            if (found->read) return found->colours[static_cast<std::size_t>(index)];
        }
    }
    return DefaultColour(process, index);
}

void PrepareSystemColours() {
    Process* process = Process::CurrentOrNull();
    if (process == nullptr) return;
    {
        const auto table = ColoursOf(*process);
        std::lock_guard held(table->mutex);
        if (table->read) return;
    }
    ReadColours(0, kSystemColourCount);
}

}  // namespace win::ui::gdi

namespace win::ui {

void ReloadSystemColours() {
    gdi::ReadColours(0, gdi::kSystemColourCount);
}

}  // namespace win::ui

namespace win {

using namespace ui::gdi;

DWORD GetSysColor(int index) {
    // The user's value of the moment, which the drawing then uses too.
    if (index >= 0 && index < kSystemColourCount) ReadColours(index, index + 1);
    return SystemColour(index).value_or(0);
}

HBRUSH GetSysColorBrush(int index) {
    if (index < 0 || index >= kSystemColourCount) return nullptr;
    State& s = state();
    std::lock_guard held(s.mutex);
    const auto found = s.system_brushes.find(index);
    if (found != s.system_brushes.end()) return found->second;
    // Like a stock object: never deleted, and its colour follows the system colour.
    const auto made = static_cast<HBRUSH>(AddObject(s, Object{Brush{BS_SOLID, 0, 0, index}}));
    FindObject(s, made)->stock = true;
    s.system_brushes.emplace(index, made);
    return made;
}

}  // namespace win
