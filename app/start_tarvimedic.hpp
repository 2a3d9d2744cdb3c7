#pragma once
// The program's entry: start-up (options, configuration file, locations, mode) and the console
// run (ticket intake, run, result, closing prompt).

#include "tarvimedic/core/startparams.hpp"
#include "tarvimedic/pipeline/tarvimedic.hpp"
#include "tarvimedic/startup/cmdline.hpp"
#include "tarvimedic/startup/inputvalidator.hpp" // getConstantInstallType, shared with the window

#include <optional>
#include <string>
#include <vector>

namespace tarvimedic {

// The program's command-line options; `prog` and `description` as the help screen shows them.
cmdline::ArgumentParser makeParser(const std::string& prog = "TarviMedic",
                                   const std::string& description = PROGRAM_DESC);

// The parsed command line.
struct ParsedOptions {
    std::string targetInstallationType = "local";
    std::optional<std::vector<std::string>> directoryPaths;
    std::optional<std::string> configFilePath;
    bool isOfflineModeSelected = false;
    bool isHeadlessMode = false;
};

// How the program ended; main turns it into the exit status.
enum class Outcome { done, usageError, startupError };

// Installs the interrupt handler and parses the arguments. Help, -i, --version and usage
// errors end the program inside this call (a ParserExit error that the entry turns into output
// and the exit status).
ParsedOptions setup(int argc, char** argv);

// Asks for the ticket number and its confirmation until both are valid and equal.
std::string promptForTicketNumber();

// Ticket intake when needed, echo, run, result and closing prompt.
void consoleRun(StartParams& startparams);

// The whole program: start-up, then the console run (or, on Windows, the window). Interrupted
// leaves it (exit status 1).
Outcome runTarviMedic(int argc, char** argv);

} // namespace tarvimedic
