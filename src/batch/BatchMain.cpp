// vesk-batch: the treatment and the statistics of the desktop program, file to file, for
// scripts and for checking results without a screen.

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "batch/BatchOptions.h"
#include "batch/BatchRun.h"
#include "core/files/InterruptCleanup.h"
#include "core/files/SafeFile.h"

int main(int argc, char** argv) {
    using namespace vesk::batch;
    // First, so that no temporary is made before an interruption would remove it.
    vesk::InstallInterruptCleanup();
    try {
        vesk::SetInPlaceNotice([](const std::string& text) {
            std::string line = "vesk-batch: ";
            line.append(text).push_back('\n');
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
        });
        std::vector<std::string_view> arguments;
        arguments.reserve(argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
        for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

        const ParsedCommandLine parsed = ParseCommandLine(arguments);
        if (!parsed) {
            std::fputs(UsageErrorText(parsed.problem).c_str(), stderr);
            return kExitUsage;
        }
        return RunBatch(*parsed.options, stdout, stderr);
    } catch (const std::bad_alloc&) {
        std::fputs("vesk-batch: there is not enough memory\n", stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vesk-batch: %s\n", error.what());
    }
    return kExitFailure;
}
