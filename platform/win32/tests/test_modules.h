// The test modules under their Windows names, and the attach and detach calls they report.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win32/process.h"
#include "platform/win32/tests/win32_test_support.h"

namespace win::testing {

// "module:reason" for each call of a test module's entry, in order (reason 1 attach, 0 detach).
std::vector<std::string>& ModuleEvents();

// Registers the test modules for its life, with a process of the given flavour bound to the
// calling thread; at its end the process ends, freeing what it still holds.
//   QvxTestMod.dll   attaches, exports QvxTestAdd (+100), carries version data 5.50.3.17
//   QvxBadInit.dll   refuses its attach, carries no version data
//   QvxTestUser.dll  links QvxTestMod.dll by import, exports QvxTestAdd (+300)
//   QvxMissing.dll   in the table, but its library is nowhere
class TestModules {
  public:
    explicit TestModules(Flavour flavour = kDefaultFlavour);
    ~TestModules();
    Process& process() { return *process_; }
    TestMachine& machine() { return machine_; }

  private:
    TestMachine machine_;
    std::unique_ptr<Process> process_;
    ProcessScope scope_;
};

}  // namespace win::testing
