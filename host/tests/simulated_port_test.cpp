// The script a simulated port plays: the built-in demo is the source tree's demo script, taken
// into the program when it was built; a port may play none; a script file that is missing or
// malformed is refused with a message naming the port and the file.
#include "host/simulated_port.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/default_touch_script.h"

namespace qvx::host {
namespace {

ComPortChoice Port(ScriptSource script, std::string path = {}) {
    ComPortChoice choice = DefaultComPorts().front();
    choice.com_number = 3;
    choice.script = script;
    choice.script_path = std::move(path);
    return choice;
}

TEST(PortScript, TheBuiltInDemoIsTheSourceTreesDemoScript) {
    std::ifstream file(std::string(QVX_SIM_SCRIPTS_DIR) + "/demo.touch");
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(DefaultTouchScriptText(), text);
}

TEST(PortScript, NoneIsNoScript) {
    std::optional<sim::TouchScript> script = sim::TouchScript{};
    std::string error;
    EXPECT_TRUE(LoadPortScript(Port(ScriptSource::kNone), &script, &error));
    EXPECT_FALSE(script.has_value());
}

TEST(PortScript, AFileThatDoesNotParseIsRefusedNamingPortAndFile) {
    const std::filesystem::path path =
        std::filesystem::path(::testing::TempDir()) / "qvx_host_bad.touch";
    std::ofstream(path) << "rate 50\nleap 3 4\n";
    std::optional<sim::TouchScript> script;
    std::string error;
    EXPECT_FALSE(LoadPortScript(Port(ScriptSource::kFile, path.string()), &script, &error));
    EXPECT_TRUE(error.starts_with("COM3: " + path.string() + ": line 2")) << error;
    std::filesystem::remove(path);
}

TEST(PortScript, AMissingFileIsRefusedNamingPortAndFile) {
    std::optional<sim::TouchScript> script;
    std::string error;
    EXPECT_FALSE(
        LoadPortScript(Port(ScriptSource::kFile, "/nonexistent/a.touch"), &script, &error));
    EXPECT_EQ(error, "COM3: /nonexistent/a.touch: cannot be read");
}

}  // namespace
}  // namespace qvx::host
