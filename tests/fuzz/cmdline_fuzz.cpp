// The program's command-line parser on any arguments (the input split at NUL bytes): parsed
// options or a ParserExit with its texts and status, never a crash or another exception.

#include "fuzzsupport.hpp"

#include "start_tarvimedic.hpp"
#include "tarvimedic/startup/cmdline.hpp"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tarvimedic::fuzz::check;
    std::vector<std::string> args =
        tarvimedic::fuzz::splitAtNul(tarvimedic::fuzz::asText(data, size));
    args.insert(args.begin(), "TarviMedic");
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    try {
        const tarvimedic::ParsedOptions options =
            tarvimedic::setup(static_cast<int>(args.size()), argv.data());
        check(options.targetInstallationType == "local" ||
                  options.targetInstallationType == "docker",
              "the installation type is one of the two");
        if (options.directoryPaths) {
            check(!options.directoryPaths->empty(), "-dir takes at least one directory");
        }
    } catch (const tarvimedic::cmdline::ParserExit& exit) {
        check(exit.status == 0 || exit.status == 2, "exit status 0 or 2");
        check(exit.status == 0 ? !exit.out.empty() && exit.err.empty()
                               : exit.out.empty() && exit.err.find("error: ") != std::string::npos,
              "help on standard output, usage errors on standard error");
    }
    return 0;
}
