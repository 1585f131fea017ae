// qvx-reg: query and change the configuration store from the command line.
#include <iostream>
#include <string>
#include <vector>

#include "tools/qvx-reg/reg_tool.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return qvx::regtool::RegToolMain(args, std::cout, std::cerr);
}
