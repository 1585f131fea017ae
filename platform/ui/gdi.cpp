// Device contexts and drawing over Qt's images (first cut: contexts over a target only).
#include <map>
#include <mutex>

#include "platform/ui/paint_target.h"

namespace win::ui {
namespace {

std::mutex contexts_mutex;
std::map<std::uintptr_t, PaintTarget> contexts;  // guarded by contexts_mutex
std::uintptr_t next_context = 0x1000;            // guarded by contexts_mutex

}  // namespace

HDC CreateTargetDC(PaintTarget target) {
    std::lock_guard held(contexts_mutex);
    const std::uintptr_t number = next_context += 4;
    contexts.emplace(number, std::move(target));
    return reinterpret_cast<HDC>(number);
}

bool ReleaseTargetDC(HDC dc) {
    PaintTarget target;
    {
        std::lock_guard held(contexts_mutex);
        const auto found = contexts.find(reinterpret_cast<std::uintptr_t>(dc));
        if (found == contexts.end()) return false;
        target = std::move(found->second);
        contexts.erase(found);
    }
    if (target.released) target.released(target.clip);
    return true;
}

}  // namespace win::ui
