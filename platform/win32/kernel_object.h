// What a process's HANDLE stands for: an event, a thread, a file, a token, a service handle, ...
// Each kind derives from KernelObject; the handle table of the process holds them, and
// CloseHandle drops the process's reference (the object lives on while others hold it, as a
// thread runs on after its handle is closed).
#pragma once

namespace win {

class KernelObject {
  public:
    virtual ~KernelObject() = default;
};

}  // namespace win
