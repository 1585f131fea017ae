// The message calls: each thread's queue, sending and posting within a thread, across threads
// and across processes, the message loop, waits that let messages in, timers and message hooks.
// Names, values and results are the platform's.
#pragma once

#include <cstdint>

#include "platform/base/function_ref.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui_types.h"

// MsgWaitForMultipleObjectsEx flags.
inline constexpr DWORD MWMO_WAITALL = 0x0001;
inline constexpr DWORD MWMO_ALERTABLE = 0x0002;
inline constexpr DWORD MWMO_INPUTAVAILABLE = 0x0004;

// The GetMessage filter that takes only the thread's own messages (those posted to no window).
inline HWND const kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

// InSendMessageEx.
inline constexpr DWORD ISMEX_NOSEND = 0x00000000;
inline constexpr DWORD ISMEX_SEND = 0x00000001;
inline constexpr DWORD ISMEX_NOTIFY = 0x00000002;
inline constexpr DWORD ISMEX_REPLIED = 0x00000008;

// The character message that TranslateMessage makes for a system key.
inline constexpr UINT WM_SYSCHAR = 0x0106;

namespace win {

// --- Getting messages -------------------------------------------------------------------------

// Waits for a message of the calling thread's queue and removes it: messages sent to the
// thread's windows run meanwhile, inside the call. `window` NULL: any message; (HWND)-1: only
// thread messages; else that window's only. min/max 0/0: any number. Returns FALSE for WM_QUIT,
// -1 with ERROR_INVALID_WINDOW_HANDLE for a window that is not one, TRUE otherwise.
BOOL GetMessageA(MSG* message, HWND window, UINT filter_min, UINT filter_max);
inline BOOL GetMessage(MSG* message, HWND window, UINT filter_min, UINT filter_max) {
    return GetMessageA(message, window, filter_min, filter_max);
}
// As GetMessage without waiting: TRUE when a message was there (PM_REMOVE takes it out).
BOOL PeekMessageA(MSG* message, HWND window, UINT filter_min, UINT filter_max, UINT remove);
inline BOOL PeekMessage(MSG* message, HWND window, UINT filter_min, UINT filter_max, UINT remove) {
    return PeekMessageA(message, window, filter_min, filter_max, remove);
}
// WM_KEYDOWN / WM_SYSKEYDOWN of a key that types a character: posts WM_CHAR / WM_SYSCHAR with
// it. TRUE when it posted one.
BOOL TranslateMessage(const MSG* message);
// Runs the window procedure for a message (WM_TIMER with a timer procedure in lParam: calls
// that) and returns its result; 0 for a message to no window.
LRESULT DispatchMessageA(const MSG* message);
inline LRESULT DispatchMessage(const MSG* message) {
    return DispatchMessageA(message);
}
// Waits until a new message is in the calling thread's queue (sent messages run meanwhile).
BOOL WaitMessage();
// High word: the kinds of message (QS_*) in the queue; low word: the kinds that came since the
// last GetQueueStatus, GetMessage or PeekMessage. Both within `flags`.
DWORD GetQueueStatus(UINT flags);
// The tick count and cursor position of the message last retrieved by GetMessage/PeekMessage.
LONG GetMessageTime();
DWORD GetMessagePos();

// --- Posting and sending ----------------------------------------------------------------------

// Queues a message for the window's thread and returns at once. NULL: a thread message to the
// calling thread; HWND_BROADCAST: to every top-level window of the machine.
BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
inline BOOL PostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return PostMessageA(window, message, wparam, lparam);
}
// A thread message (hwnd NULL); ERROR_INVALID_THREAD_ID for a thread with no queue.
BOOL PostThreadMessageA(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam);
inline BOOL PostThreadMessage(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
    return PostThreadMessageA(thread_id, message, wparam, lparam);
}
// GetMessage returns FALSE (WM_QUIT with the exit code) once no posted message is left.
void PostQuitMessage(int exit_code);

// Runs the window procedure and returns its result: directly on the window's own thread; on
// another thread the message waits in that thread's queue and the caller waits for the answer,
// running meanwhile the messages sent to its own thread. 0 with ERROR_INVALID_WINDOW_HANDLE
// for no window, or when the window or its thread goes before it answered. HWND_BROADCAST: to
// every top-level window.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
inline LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return SendMessageA(window, message, wparam, lparam);
}
// As SendMessage, giving up after timeout_ms (0 with ERROR_TIMEOUT). SMTO_BLOCK: the caller
// runs no message meanwhile. SMTO_ABORTIFHUNG: no wait for a thread that has not asked for a
// message for 5 seconds. Non-zero on success, with the result in *result (may be null).
LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT flags,
                            UINT timeout_ms, std::uintptr_t* result);
inline LRESULT SendMessageTimeout(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                  UINT flags, UINT timeout_ms, std::uintptr_t* result) {
    return SendMessageTimeoutA(window, message, wparam, lparam, flags, timeout_ms, result);
}
// Sends without waiting for the answer (directly on the window's own thread).
BOOL SendNotifyMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
inline BOOL SendNotifyMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return SendNotifyMessageA(window, message, wparam, lparam);
}
// Whether the message being handled was sent from another thread (and still waits).
BOOL InSendMessage();
DWORD InSendMessageEx(void* reserved);
// Answers the message sent from another thread that is being handled, so that its sender goes
// on; TRUE when there was such a sender still waiting.
BOOL ReplyMessage(LRESULT result);

// Waits for the objects as WaitForMultipleObjects does, or for a message of a kind in
// wake_mask (QS_*) to come into the calling thread's queue after the thread last looked at it
// (MWMO_INPUTAVAILABLE: to be in it): WAIT_OBJECT_0 + count. As on the platform it runs no
// message itself, not even a sent one: QS_SENDMESSAGE in the mask wakes it for those.
// MWMO_WAITALL ends the wait when all objects are signalled or a message came.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms,
                                DWORD wake_mask);
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD timeout_ms,
                                  DWORD wake_mask, DWORD flags);

// --- Timers -----------------------------------------------------------------------------------

// A timer of the window (of the calling thread) with the id, replacing the one it had; with no
// window, a thread timer whose new id is returned. Every elapse_ms (from when its last WM_TIMER
// was made) one WM_TIMER is due; with a procedure, DispatchMessage calls it instead of the
// window's. 0 on failure.
std::uintptr_t SetTimer(HWND window, std::uintptr_t id, UINT elapse_ms, TIMERPROC procedure);
BOOL KillTimer(HWND window, std::uintptr_t id);

// --- Hooks ------------------------------------------------------------------------------------

// A hook procedure of the calling thread's chain (thread_id: the calling thread's, or 0 for
// the calling process's threads): WH_GETMESSAGE sees each message that GetMessage/PeekMessage
// returns (HC_ACTION, wParam PM_REMOVE or PM_NOREMOVE, lParam the MSG), WH_CALLWNDPROC each
// message sent (lParam a CWPSTRUCT), WH_MSGFILTER what CallMsgFilter passes.
HHOOK SetWindowsHookExA(int kind, HOOKPROC procedure, HINSTANCE module, DWORD thread_id);
inline HHOOK SetWindowsHookEx(int kind, HOOKPROC procedure, HINSTANCE module, DWORD thread_id) {
    return SetWindowsHookExA(kind, procedure, module, thread_id);
}
BOOL UnhookWindowsHookEx(HHOOK hook);
// Passes the call on to the hook after `hook` in its chain; 0 at the end of the chain.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wparam, LPARAM lparam);
// Offers a message of a modal loop to the WH_MSGFILTER hooks: TRUE when one of them took it.
BOOL CallMsgFilterA(MSG* message, int code);
inline BOOL CallMsgFilter(MSG* message, int code) {
    return CallMsgFilterA(message, code);
}

}  // namespace win

namespace win::ui {

// The loop of a modal wait: runs the calling thread's messages (PeekMessage + Translate +
// Dispatch) until done() holds, waiting for messages meanwhile, or until timeout_ms passes.
// A WM_QUIT seen on the way is posted again for the outer loop. Returns whether done() held.
bool PumpMessagesUntil(qvx::FunctionRef<bool()> done, DWORD timeout_ms = INFINITE);

}  // namespace win::ui
