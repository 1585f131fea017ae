// Message hooks: each thread's chains of WH_GETMESSAGE, WH_CALLWNDPROC and WH_MSGFILTER
// procedures, the hooks set for one thread first, then those set for all threads of the
// process; in each, the latest set first.
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/ui/message_api.h"
#include "platform/ui/message_queue.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process.h"
#include "platform/win32/thread.h"

namespace win::ui {
namespace {

// One hook as SetWindowsHookExA records it. UnhookWindowsHookEx and CallNextHookEx look it up by
// handle, and process_id is the setting process's, which lets ChainOf and ForgetProcessHooks tell
// processes apart in the shared table.
struct Hook {
    HHOOK handle;
    int kind;
    HOOKPROC procedure;
    DWORD process_id;
    DWORD thread_id;  // 0: every thread of the process
};

// One table holds hooks of every kind, thread and process; ChainOf picks out the ones that apply
// to a caller.
struct HookTable {
    std::mutex mutex;
    std::vector<Hook> hooks;               // guarded by mutex; the latest set last
    std::uintptr_t next_handle = 0x20000;  // guarded by mutex
};
// The table is created on the first call, under the thread-safe initialisation of function-local
// statics, and is never deleted.
HookTable& Hooks() {
    static HookTable* table = new HookTable;  // outlives every thread's end
    return *table;
}

// The chain of the calling thread for a kind of hook, in calling order.
std::vector<Hook> ChainOf(int kind) {
    const DWORD process_id = GetCurrentProcessId();
    const DWORD thread_id = GetCurrentThreadId();
    HookTable& table = Hooks();
    std::lock_guard held(table.mutex);
    std::vector<Hook> chain;
    // The table is walked twice from its end: first for the hooks set for this thread, then for
    // those set for every thread of the process. With A then B set for this thread and C for the
    // process, the chain is B, A, C.
    for (const bool own_thread : {true, false})
        for (auto it = table.hooks.rbegin(); it != table.hooks.rend(); ++it)
            if (it->kind == kind && it->process_id == process_id &&
                (own_thread ? it->thread_id == thread_id : it->thread_id == 0))
                chain.push_back(*it);
    // Copies are returned, so callers run the procedures with the table's lock released; a
    // procedure may then set or remove hooks, which take that lock again.
    return chain;
}

// Only the chain's head is called; the others run only if it passes the call on through
// CallNextHookEx. With no hooks of the kind the result is 0.
LRESULT CallChain(int kind, int code, WPARAM wparam, LPARAM lparam) {
    const auto chain = ChainOf(kind);
    if (chain.empty()) return 0;
    return chain.front().procedure(code, wparam, lparam);
}

}  // namespace

void CallSendHooks(CWPSTRUCT* call) {
    // wParam: whether the message came from this thread.
    const bool from_here = ThreadQueue::Current()->handling().empty() ||
                           ThreadQueue::Current()->handling().back() == nullptr;
    // The result is not used; the procedures see the message only through the CWPSTRUCT pointer.
    CallChain(WH_CALLWNDPROC, HC_ACTION, from_here ? 1 : 0, reinterpret_cast<LPARAM>(call));
}

void CallGetMessageHooks(MSG* message, UINT remove) {
    CallChain(WH_GETMESSAGE, HC_ACTION, remove, reinterpret_cast<LPARAM>(message));
}

// Removes every hook the process set, for any of its threads.
void ForgetProcessHooks(DWORD process_id) {
    HookTable& table = Hooks();
    std::lock_guard held(table.mutex);
    std::erase_if(table.hooks, [&](const Hook& hook) { return hook.process_id == process_id; });
}

}  // namespace win::ui

namespace win {

HHOOK SetWindowsHookExA(int kind, HOOKPROC procedure, HINSTANCE /*module*/, DWORD thread_id) {
    if (kind != WH_GETMESSAGE && kind != WH_CALLWNDPROC && kind != WH_MSGFILTER) {
        SetLastError(ERROR_INVALID_HOOK_FILTER);
        return nullptr;
    }
    if (procedure == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A hook for a named thread needs that thread to be the caller or to have a message queue.
    if (thread_id != 0 && thread_id != GetCurrentThreadId() &&
        ui::ThreadQueue::OfThread(thread_id) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ui::HookTable& table = ui::Hooks();
    std::lock_guard held(table.mutex);
    // Handles count up by two from 0x20000, so a handle is not given out again after an unhook.
    const auto handle = reinterpret_cast<HHOOK>(table.next_handle);
    table.next_handle += 2;
    table.hooks.push_back({handle, kind, procedure, GetCurrentProcessId(), thread_id});
    return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    ui::HookTable& table = ui::Hooks();
    std::lock_guard held(table.mutex);
    // erase_if gives the number of hooks removed; zero means the handle named no hook.
    if (std::erase_if(table.hooks, [&](const ui::Hook& each) { return each.handle == hook; }) == 0)
        return Fail(ERROR_INVALID_HOOK_HANDLE);
    return TRUE;
}

// Looks up the hook's kind, rebuilds the calling thread's chain for it and calls the procedure
// after this hook, with no lock held. The result is 0 for an unknown handle, for a hook outside
// the caller's chain and for the chain's last hook.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wparam, LPARAM lparam) {
    int kind = 0;
    {
        ui::HookTable& table = ui::Hooks();
        std::lock_guard held(table.mutex);
        const auto found = std::find_if(table.hooks.begin(), table.hooks.end(),
                                        [&](const ui::Hook& each) { return each.handle == hook; });
        if (found == table.hooks.end()) return 0;
        kind = found->kind;
    }
    const auto chain = ui::ChainOf(kind);
    const auto at = std::find_if(chain.begin(), chain.end(),
                                 [&](const ui::Hook& each) { return each.handle == hook; });
    if (at == chain.end() || at + 1 == chain.end()) return 0;
    return (at + 1)->procedure(code, wparam, lparam);
}

// TRUE when the first WH_MSGFILTER procedure returns nonzero; with no such hook, FALSE.
BOOL CallMsgFilterA(MSG* message, int code) {
    return ui::CallChain(WH_MSGFILTER, code, 0, reinterpret_cast<LPARAM>(message)) != 0 ? TRUE
                                                                                        : FALSE;
}

}  // namespace win
