// Printing whole, flushed lines.
#include "host/line_printer.h"

namespace qvx::host {

void LinePrinter::Print(std::string_view line) {
    std::lock_guard held(mutex_);
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

}  // namespace qvx::host
