// TarviMedicWindow: opens the main window on a development machine, where the TarviMedic
// executable offers the console only.
//
//   TarviMedicWindow [--offline] [--dir PATH] [--ticket NUMBER]
//   TarviMedicWindow --screenshot FILE [--dir PATH] [--ticket NUMBER]
//
// The first form opens the window; archives go to the current directory. The second renders
// the window offscreen, after a finished offline run of PATH (by default the example
// installation of the source tree) whose archive goes to a scratch directory, into the PNG
// FILE; its message boxes are answered at once and their titles printed.

#include "gui/tarvimedicgui.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

namespace {

using namespace tarvimedic;
using namespace tarvimedic::gui;

struct Options {
    bool offline = false;
    std::optional<std::string> dir;
    std::optional<std::string> ticket;
    std::optional<std::string> screenshot;
};

// Answers every box at once and prints its title and text.
class AnsweringHost : public QtWindowHost {
public:
    void showinfo(QWidget&, const std::string& title, const std::string& text) override {
        std::cout << title << ": " << text << '\n';
    }
    void showerror(QWidget&, const std::string& title, const std::string& text) override {
        std::cout << title << ": " << text << '\n';
        failed = true;
    }
    bool failed = false;
};

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--offline") {
            options.offline = true;
        } else if (arg == "--dir" && hasValue) {
            options.dir = argv[++i];
        } else if (arg == "--ticket" && hasValue) {
            options.ticket = argv[++i];
        } else if (arg == "--screenshot" && hasValue) {
            options.screenshot = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    return options;
}

int openWindow(const Options& options) {
    StartParams params;
    params.offlineMode = options.offline;
    params.outputDirectory = std::filesystem::current_path().string();
    if (options.dir) {
        params.tarviDirs = std::vector<std::string>{*options.dir};
    }
    if (options.ticket) {
        params.ticketNumber = Json(*options.ticket);
    }
    start_gui_loop(params);
    return 0;
}

int renderAfterRun(const Options& options, int argc, char** argv) {
    QApplication application(argc, argv);
    const TempDirectory output("tarvimedic-window-");
    StartParams params;
    params.offlineMode = true;
    params.outputDirectory = output.path();
    auto host = std::make_shared<AnsweringHost>();
    RootWindow master;
    TarviMedicWindowControl control(master, params, host);
    master.show();

    replace_entry_text(*control.entry_ticket_number, options.ticket.value_or("123456"));
    control.checkbox_find_install_path_automatically->click();
    replace_entry_text(*control.entry_install_path,
                       options.dir.value_or(TARVIMEDIC_SOURCE_DIR "/examples/sample-installation"));
    control.button_start->click();
    while (!control.threads.empty()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Ctrl+C or SIGTERM ended the run: unwind, so that the scratch directories go, and end as
    // the console does.
    if (control.interrupted()) {
        throw Interrupted{};
    }
    QApplication::processEvents();
    if (!master.grab().save(QString::fromStdString(*options.screenshot), "PNG")) {
        std::cerr << "TarviMedicWindow: cannot write " << *options.screenshot << '\n';
        return 1;
    }
    return host->failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::cerr << "usage: TarviMedicWindow [--offline] [--dir PATH] [--ticket NUMBER] "
                     "[--screenshot FILE]\n";
        return 2;
    }
    try {
        // As in the console: Ctrl+C, SIGTERM and SIGHUP during a run unwind it, scratch
        // directories and all, and decide the exit status.
        installInterruptHandler();
        int status = 0;
        if (!options->screenshot) {
            status = openWindow(*options);
        } else {
            // Rendering needs no display.
            ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
            status = renderAfterRun(*options, argc, argv);
        }
        return interruptRequested() ? stopExitStatus() : status;
    } catch (const std::exception& e) {
        std::cerr << "TarviMedicWindow: " << e.what() << '\n';
        return 1;
    } catch (const Interrupted&) {
        return stopExitStatus();
    }
}
