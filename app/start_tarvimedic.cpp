#include "start_tarvimedic.hpp"

#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/core/filesystem.hpp"
#include "tarvimedic/pipeline/tarvimedic.hpp"
#include "tarvimedic/startup/cmdline.hpp"
#include "tarvimedic/startup/inputvalidator.hpp"
#include "tarvimedic/util/console.hpp"
#include "tarvimedic/util/executable.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/textformat.hpp"

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <system_error>

#if TARVIMEDIC_WINDOW_FRONT_END
#include "gui/tarvimedicgui.hpp"
#endif

namespace tarvimedic {

namespace stdfs = std::filesystem;

cmdline::ArgumentParser makeParser(const std::string& prog, const std::string& description) {
    using cmdline::Action;
    using cmdline::Nargs;
    cmdline::ArgumentParser parser(prog, description);
    parser.add({
        {.strings = {"-d", "--docker"},
         .action = Action::storeConst,
         .dest = "targetInstallationType",
         .constant = DOCKER_INSTALLATION_TYPE,
         .defaultValue = LOCAL_INSTALLATION_TYPE,
         .help = "set tarvimedic to retrieve files from a dockerized Tarvion server, requires the "
                 "container's id or name instead of the installation directory"},
        {.strings = {"-dir"},
         .nargs = Nargs::oneOrMore,
         .dest = "directoryPaths",
         .help = "specify the Tarvion installation directory"},
        {.strings = {"-conf", "--config-file"},
         .nargs = Nargs::optional,
         .dest = "configFilePath",
         .defaultValue = DEFAULT_CONFIG_FILE_PATH,
         .help = "specify the path to a TarviMedic configuration file"},
        {.strings = {"-o", "--offline"},
         .action = Action::storeTrue,
         .dest = "isOfflineModeSelected",
         .help = "run the program in offline mode"},
        {.strings = {"-i", "--info"},
         .action = Action::print,
         .help = "display general information about the program",
         .text = PROGRAM_NOTICE},
        {.strings = {"--version"}, .action = Action::version, .text = VERSION},
        {.strings = {"-g", "--no-gui"},
         .action = Action::storeTrue,
         .dest = "isHeadlessMode",
         .help = "run the program solely from the command line (this is enabled by default with "
                 "Linux)"},
    });
    return parser;
}

ParsedOptions setup(int argc, char** argv) {
    installInterruptHandler();
    prepareConsole();
    const bool windows = FileSystem::hostFlavour() == paths::Flavour::nt;
    const cmdline::ParsedArguments args =
        makeParser(windows ? "TarviMedic.exe" : "TarviMedic").parse(programArguments(argc, argv));
    ParsedOptions options;
    options.targetInstallationType = args.text("targetInstallationType");
    options.directoryPaths = args.values("directoryPaths");
    options.configFilePath = args.value("configFilePath");
    options.isOfflineModeSelected = args.flag("isOfflineModeSelected");
    options.isHeadlessMode = args.flag("isHeadlessMode");
    return options;
}

std::string promptForTicketNumber() {
    const std::string rejection = fillPlaceholder(INVALID_INPUT_MSG, TICKET_NUMBER);
    const std::string prompt =
        fillPlaceholder(PLEASE_ENTER_MSG, TICKET_NUMBER_EXCLUDING_PREFIX_MSG);
    const std::string confirmation = fillPlaceholder(PLEASE_CONFIRM_MSG, TICKET_NUMBER);
    return promptForValidInput(prompt,
                               makeValidatorFunc(TICKET_NUMBER_VALIDATION_STRING, rejection),
                               confirmation, MatchCase::yes);
}

namespace {

void printLine(const std::string& text) {
    std::cout << text << '\n' << std::flush;
    if (!std::cout) {
        stopForLostOutput();
    }
}

// Waits for Enter; at end of input there is nothing to wait for.
void closingPrompt() {
    try {
        IOManager::promptLine(PRESS_ENTER_TO_EXIT);
    } catch (const EndOfInputError&) {
    }
}

// The configuration path and the output directory, resolved against the executable's directory.
// `configError` is the system's reason when the configuration path cannot be resolved (a loop of
// links, a directory that may not be searched).
struct ResolvedPaths {
    std::string configFile;
    std::error_code configError;
    std::string outputDirectory;
};

ResolvedPaths resolveAgainstExecutable(const std::optional<std::string>& configFilePath) {
    const stdfs::path executableDir = pathFromUtf8(executablePath()).parent_path();
    const std::string configName =
        configFilePath.value_or("").empty() ? DEFAULT_CONFIG_FILE_PATH : *configFilePath;
    ResolvedPaths resolved;
    resolved.configFile = utf8FromPath(
        stdfs::weakly_canonical(executableDir / pathFromUtf8(configName), resolved.configError));
    if (resolved.configError) {
        resolved.configFile =
            utf8FromPath((executableDir / pathFromUtf8(configName)).lexically_normal());
    }
    resolved.outputDirectory = utf8FromPath(stdfs::weakly_canonical(executableDir));
    return resolved;
}

// Whether anything exists at the resolved configuration path, links followed: a dangling link
// is nothing. A path the system will not examine is the configuration file's IO error.
bool configFileExists(const ResolvedPaths& resolved) {
    std::error_code ec = resolved.configError;
    if (!ec) {
        const stdfs::file_status status = stdfs::status(pathFromUtf8(resolved.configFile), ec);
        if (stdfs::exists(status)) {
            return true;
        }
    }
    if (!ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
        return false;
    }
    throw std::runtime_error(configFileIoErrorMessage(ec.message()));
}

// Resolves the output directory and the configuration path, validates -dir locations and reads
// the configuration file; false after printing a start-up error.
bool startupGuard(StartParams& params, const ParsedOptions& options) {
    try {
        params.targetInstallationType = getConstantInstallType(options.targetInstallationType);
        const ResolvedPaths resolved = resolveAgainstExecutable(options.configFilePath);
        params.outputDirectory = resolved.outputDirectory;
        if (options.directoryPaths && !options.directoryPaths->empty()) {
            params.tarviDirs =
                validateTarviLocations(options.directoryPaths, params.targetInstallationType);
        }
        if (configFileExists(resolved)) {
            params.fromConfigFile(resolved.configFile);
        }
        return true;
    } catch (const std::exception& e) {
        // Ctrl+C while reading the configuration file is the interrupt, not a start-up error.
        throwIfInterrupted();
        printLine(e.what());
        return false;
    }
}

} // namespace

void consoleRun(StartParams& startparams) {
    try {
        if (ticketIsEmpty(startparams.ticketNumber)) {
            startparams.ticketNumber = Json(promptForTicketNumber());
        }
        printLine("Ticket Number is: " + ticketText(*startparams.ticketNumber));
        if (!startparams.tarviDirs || startparams.tarviDirs->empty()) {
            startparams.autoSearch = true;
        }
        printLine(start(startparams));
    } catch (const std::exception& e) {
        // An error caused by Ctrl+C (end of input arriving with it, an interrupted system call)
        // is the interrupt: nothing more is printed.
        throwIfInterrupted();
        printLine(e.what());
        printLine(UNEXPECTED_ERROR_OCCURED_ABORT);
    }
    throwIfInterrupted();
    closingPrompt();
}

Outcome runTarviMedic(int argc, char** argv) {
    ParsedOptions options;
    try {
        options = setup(argc, argv);
    } catch (const cmdline::ParserExit& exit) {
        return exit.deliver(std::cout, std::cerr) == 0 ? Outcome::done : Outcome::usageError;
    } catch (const std::system_error& e) {
        // The Ctrl+C handler was refused: running on would leave scratch trees behind on Ctrl+C.
        printLine(e.what());
        return Outcome::startupError;
    }
    // The window is only offered on Windows; everywhere else the console serves, so -g changes
    // nothing here.
    StartParams params;
    if (!startupGuard(params, options)) {
        return Outcome::startupError;
    }
    params.offlineMode = options.isOfflineModeSelected;
#if TARVIMEDIC_WINDOW_FRONT_END
    // Windows: the window unless -g asks for the console. A window that cannot be built (its
    // form or icon missing) ends like a start-up error.
    if (!options.isHeadlessMode) {
        try {
            gui::start_gui_loop(params);
        } catch (const std::exception& e) {
            printLine(e.what());
            return Outcome::startupError;
        }
        return Outcome::done;
    }
#endif
    consoleRun(params);
    return Outcome::done;
}

} // namespace tarvimedic
