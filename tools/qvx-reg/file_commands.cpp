// qvx-reg export KEY FILE and qvx-reg import FILE.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tools/qvx-reg/commands.h"
#include "tools/qvx-reg/reg_file.h"
#include "tools/qvx-reg/reg_tool.h"

namespace qvx::regtool {
namespace {

int FileFailure(const CommandContext& context, std::string_view action, const std::string& file) {
    context.err << "qvx-reg: cannot " << action << " " << file << ": " << std::strerror(errno)
                << "\n";
    return kExitFailed;
}

}  // namespace

// The whole tree is read before the file is written, so a failure leaves no half file.
int RunExport(const CommandContext& context, CommandArgs args) {
    const auto path = KeyArgument(context, args[0]);
    if (!path) return kExitUsage;
    std::string text = std::string(kExportHeader) + "\n\n";
    std::string failed_key;
    if (const DWORD error = ExportTree(context.session, *path, &text, &failed_key)) {
        return Failure(context, "read " + failed_key, error);
    }
    const std::string& file = args[1];
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    if (!stream) return FileFailure(context, "create", file);
    stream << text;
    stream.close();
    if (!stream) return FileFailure(context, "write", file);
    return kExitOk;
}

// The whole file is checked before anything is changed.
int RunImport(const CommandContext& context, CommandArgs args) {
    const std::string& file = args[0];
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return FileFailure(context, "read", file);
    const std::string text(std::istreambuf_iterator<char>(stream), {});
    if (stream.bad()) return FileFailure(context, "read", file);

    std::vector<ImportStep> steps;
    ImportProblem problem;
    if (!ParseImport(text, &steps, &problem)) {
        return UsageError(context, file + ":" + std::to_string(problem.line) + ": " +
                                       problem.message + "; nothing was imported");
    }
    if (const DWORD error = ApplyImport(context.session, steps, &problem)) {
        return Failure(
            context,
            "import " + file + ":" + std::to_string(problem.line) + " into " + problem.message,
            error);
    }
    return kExitOk;
}

}  // namespace qvx::regtool
