// qvxctl: look at the simulated PC from the command line.
#include <iostream>
#include <string>
#include <vector>

#include "tools/qvxctl/ctl_tool.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return qvx::ctl::CtlMain(args, std::cin, std::cout, std::cerr);
}
