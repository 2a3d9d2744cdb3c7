#pragma once
// The window front end: the main window's controller, the worker thread's body and the event
// loop. The window's thread runs every handler and every change to the widgets; the one worker
// of a run carries each of its calls into the window over to that thread and waits for it. Its
// last call is the finishing step, which also learns whether Ctrl+C ended the run: once the
// window is idle again, the worker needs nothing more of it.

#include "gui/formbuilder.hpp"
#include "gui/mainform.hpp"
#include "gui/threadcaller.hpp"
#include "gui/windowhost.hpp"
#include "tarvimedic/core/startparams.hpp"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QCheckBox;
class QRadioButton;

namespace tarvimedic::gui {

inline const std::string WINDOW_TITLE = "TarviMedic Support Utility";
inline const std::string WINDOW_ICON_FILE = "tv-icon-multiple.ico";
inline const std::string WINDOW_RESOURCE_DIR = "gui";
// The root of the program's resources: Qt's resource tree, compiled into the program.
inline const std::string WINDOW_RESOURCE_ROOT = ":";
inline const std::string CLICK_START_MSG = "Click \"Start\" to begin.";
inline const std::string ABOUT_TITLE = "About TarviMedic";
inline const std::string INFO_TITLE = "Info";
inline const std::string ERROR_TITLE = "Error!";
inline const std::string INVALID_INPUT_TITLE = "Invalid Input Error!";
inline const std::string SELECT_INSTALL_LOCATION = "Select install location";
inline const std::string INSTALL_DIRECTORY_LABEL = "Tarvion install directory:";
inline const std::string CONTAINER_NAME_LABEL = "Tarvion container name:";
// The location entry's accessible names, which follow its label.
inline const std::string INSTALL_DIRECTORY_ACCESSIBLE = "Tarvion install directory";
inline const std::string CONTAINER_NAME_ACCESSIBLE = "Tarvion container name";
inline const std::string CREATE_NEW_TICKET_LABEL = "Create new ticket";
inline const std::string SUPPORT_TICKET_LABEL = "Support ticket number: #";

// The root window: a main window whose close request goes to `closeRequest` instead of closing
// it; with no handler set the request does nothing.
class RootWindow : public QMainWindow {
public:
    std::function<void()> closeRequest;

protected:
    void closeEvent(QCloseEvent* event) override;
};

class TarviMedicWindowControl {
public:
    // Builds the window inside `master` for the process's `startparams`. `host` answers the
    // boxes and the chooser (Qt's own by default); `rootpath` overrides the resource root
    // (WINDOW_RESOURCE_ROOT), under which the icon is gui/tv-icon-multiple.ico; `form` overrides
    // the form compiled from gui/tarvimedic-gui.ui.
    TarviMedicWindowControl(RootWindow& master, StartParams& startparams,
                            std::shared_ptr<WindowHost> host = nullptr,
                            std::optional<std::string> rootpath = std::nullopt,
                            FormDefinition form = createMainForm);
    // Cancels a run under way and waits, serving its calls into the window, until it has ended.
    ~TarviMedicWindowControl();
    TarviMedicWindowControl(const TarviMedicWindowControl&) = delete;
    TarviMedicWindowControl& operator=(const TarviMedicWindowControl&) = delete;

    // Construction steps.
    void setup_menu();
    void bind_ui();
    void process_start_params();

    // Handlers; each runs on the window's thread.
    void on_about_clicked();
    void on_quit_clicked();
    void on_clear_clicked();
    void on_browse_clicked();
    void on_installtype_clicked();
    void on_find_install_path_automatically_clicked();
    void on_create_new_ticket_clicked();
    void on_start_clicked();

    // Validates the ticket entry (trimmed) and stores it as the ticket number; BadInputError
    // "Ticket Number is invalid!" when it breaks the ticket pattern.
    void validate_required_fields();
    // The finishing step of a run; `interrupted` when Ctrl+C ended it, which also ends the event
    // loop with status 1, as the console would end.
    void on_finished(bool interrupted = false);
    // Browse, Start and Quit, in this order, enabled or not.
    void _change_buttons_state(bool state);

    // The output callbacks of a run's IOManager, carried out on the window's thread.
    void report(const std::string& msg);
    void info(const std::string& msg, const std::string& title = INFO_TITLE);
    void err(const std::string& ex, const std::string& title = ERROR_TITLE);

    // True when a run was ended by Ctrl+C; start_gui_loop then ends like the console does.
    bool interrupted() const { return _interrupted; }

    RootWindow& master;
    FormBuilder builder;
    QWidget* mainwindow = nullptr;
    std::string rootpath;
    StartParams& startparams;
    // The worker of the run under way, if any; written only on the window's thread.
    std::vector<std::thread> threads;
    std::string default_install_path;
    QMenuBar* menubar = nullptr;
    QMenu* filemenu = nullptr;

    QLineEdit* entry_ticket_number = nullptr;
    QLabel* label_support_ticket_number = nullptr;
    QPushButton* button_browse = nullptr;
    QPushButton* button_start = nullptr;
    QPushButton* button_quit = nullptr;
    QLineEdit* entry_install_path = nullptr;
    QPlainTextEdit* textbox_std_output = nullptr;
    QCheckBox* checkbox_find_install_path_automatically = nullptr;
    QLabel* install_location_label = nullptr;

private:
    // Carries `call` out on the window's thread as an event of its loop and waits until it
    // has run; an error it raises is raised here again.
    void _onWindowThread(const std::function<void()>& call);
    std::shared_ptr<IOManager> _windowIO();
    void _runWorker(std::stop_token stop);
    // Enter in the form starts a run, as a dialog's default button would.
    void _makeStartTheDefault();

    std::shared_ptr<WindowHost> _host;
    ThreadCaller _windowCalls;
    std::optional<TextVariable> _target_installation_type;
    std::optional<FlagVariable> _find_install_path_automatically;
    std::optional<FlagVariable> _create_new_ticket;
    // A worker whose finishing step has run; joined before the next one starts.
    std::thread _finishedWorker;
    // Cancels the run under way; a new one for each run.
    std::stop_source _stopRun;
    bool _interrupted = false;
};

// Deletes the entry's text and puts `text` in its place.
void replace_entry_text(QLineEdit& entry, const std::string& text);
// Appends `msg` and a line end to the read-only text box.
void append_textbox_text(QPlainTextEdit& textbox, const std::string& msg);
// Empties the read-only text box.
void clear_textbox_text(QPlainTextEdit& textbox);

// The worker's body: validates the locations, runs the pipeline (cancelled through `stop`) and
// reports its result through `startparams.io`, then calls `callback` as its last action,
// whatever happened, telling it whether the run was interrupted (Ctrl+C, or cancelled through
// `stop`). Nothing follows the callback.
void begin_tarvimedic(StartParams& startparams,
                      const std::function<void(bool interrupted)>& callback,
                      std::stop_token stop = {});

// Opens the window for `startparams` and runs its event loop until the user quits.
void start_gui_loop(StartParams& startparams);

} // namespace tarvimedic::gui
