// qvx-reg export KEY FILE and qvx-reg import FILE.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tools/qvx-reg/commands.h"
#include "tools/qvx-reg/reg_file.h"
#include "tools/qvx-reg/reg_tool.h"

namespace qvx::regtool {
namespace {

int FileFailure(const CommandContext& context, std::string_view action, const std::string& file,
                int error = errno) {
    context.err << "qvx-reg: cannot " << action << " " << file << ": " << std::strerror(error)
                << "\n";
    return kExitFailed;
}

// The whole file, or 0 and the errno of the failure; a folder (which the streams would throw
// about on the first read) is EISDIR.
int ReadWholeFile(const std::string& file, std::string* text) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat info {};
    int error = ::fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    char buffer[65536];
    while (error == 0) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got > 0) {
            text->append(buffer, static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            error = errno;
        }
    }
    ::close(fd);
    return error;
}

}  // namespace

// The whole tree is read before the file is written, so a failure leaves no half file.
int RunExport(const CommandContext& context, CommandArgs args) {
    const auto path = KeyArgument(context, args[0]);
    if (!path) return kExitUsage;
    if (!context.OpenStore()) return kExitFailed;
    std::string text = std::string(kExportHeader) + "\n\n";
    std::string failed_key;
    if (const DWORD error = ExportTree(context.session(), *path, &text, &failed_key)) {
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

// The whole file is checked before anything is changed, and then applied as one change.
int RunImport(const CommandContext& context, CommandArgs args) {
    const std::string& file = args[0];
    std::string text;
    if (const int error = ReadWholeFile(file, &text)) {
        return FileFailure(context, "read", file, error);
    }

    std::vector<ImportStep> steps;
    ImportProblem problem;
    if (!ParseImport(text, &steps, &problem)) {
        return UsageError(context, file + ":" + std::to_string(problem.line) + ": " +
                                       problem.message + "; nothing was imported");
    }
    if (!context.OpenStore()) return kExitFailed;
    if (const DWORD error = ApplyImport(context.session(), steps, &problem)) {
        return Failure(
            context,
            "import " + file + ":" + std::to_string(problem.line) + " into " + problem.message,
            error);
    }
    return kExitOk;
}

}  // namespace qvx::regtool
