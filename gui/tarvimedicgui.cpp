/*
 * Runs the main window: the controller builds the menu, creates the compiled form, and binds its
 * widgets, variables and callbacks; on Start it fills the shared StartParams and starts
 * begin_tarvimedic on a worker thread. The worker's output, warnings, errors and finishing step
 * reach the window through _onWindowThread. While a run sits in threads, Start, Browse and Quit
 * are disabled and close requests are dropped. on_finished restores them and moves the worker to
 * _finishedWorker, which is joined before the next run and in the destructor. A run ended by
 * Ctrl+C ends the event loop with status 1, and start_gui_loop then throws Interrupted.
 */
#include "gui/tarvimedicgui.hpp"

#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/core/filesystem.hpp"
#include "tarvimedic/install/tarvicollector.hpp"
#include "tarvimedic/pipeline/tarvimedic.hpp"
#include "tarvimedic/startup/inputvalidator.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/textformat.hpp"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <exception>
#include <filesystem>
#include <utility>

namespace tarvimedic::gui {

namespace stdfs = std::filesystem;

void RootWindow::closeEvent(QCloseEvent* event) {
    // The controller decides what a close request does; the window never closes by itself.
    event->ignore();
    // on_start_clicked clears closeRequest for the length of a run, so closing the window during a
    // run does nothing at all.
    if (closeRequest) {
        closeRequest();
    }
}

namespace {

// With "/" on every system: Qt's resource paths know no other separator.
std::string joinPath(const std::string& root, const std::string& dir, const std::string& name) {
    return (stdfs::path(root) / dir / name).generic_string();
}

// Clicks `button` when Return or Enter reaches the watched widget unhandled, that is from a
// control that has no use for it (the entries, the check boxes, the radio buttons).
class DefaultButtonFilter : public QObject {
public:
    DefaultButtonFilter(QObject* parent, QPushButton* button)
        : QObject(parent)
        , _button(button) {}

protected:
    // Returning true stops the key press here, so Return goes no further; any other event passes
    // on to the base filter.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                _button->click(); // does nothing while the button is disabled
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPushButton* _button;
};

std::string trimmed(const QString& text) {
    return text.trimmed().toStdString();
}

} // namespace

// A null host becomes a QtWindowHost, and an empty rootpath becomes WINDOW_RESOURCE_ROOT.
TarviMedicWindowControl::TarviMedicWindowControl(RootWindow& master, StartParams& startparams,
                                                 std::shared_ptr<WindowHost> host,
                                                 std::optional<std::string> rootpath,
                                                 FormDefinition form)
    : master(master)
    , rootpath(rootpath ? *rootpath : WINDOW_RESOURCE_ROOT)
    , startparams(startparams)
    , _host(host ? std::move(host) : std::make_shared<QtWindowHost>()) {
    master.setWindowTitle(QString::fromStdString(WINDOW_TITLE));
    const std::string iconPath = joinPath(this->rootpath, WINDOW_RESOURCE_DIR, WINDOW_ICON_FILE);
    const QIcon icon(QString::fromStdString(iconPath));
    // An icon with no available sizes counts as not loaded; the FormError ends construction, and
    // runTarviMedic reports it as a start-up error.
    if (icon.availableSizes().isEmpty()) {
        throw FormError("The window icon " + iconPath + " cannot be loaded");
    }
    master.setWindowIcon(icon);
    // The window keeps the size its contents ask for, in both directions.
    master.layout()->setSizeConstraint(QLayout::SetFixedSize);

    default_install_path = std::string(FileSystem::hostFlavour() == paths::Flavour::nt
                                           ? DEFAULT_TARVI_DIRECTORY_WINDOWS
                                           : DEFAULT_TARVI_DIRECTORY_LINUX);
    threads.clear();

    // The form definition must be added before bind_ui, because bind_ui's create_object throws
    // FormError without it.
    setup_menu();
    builder.add_from_definition(std::move(form));
    bind_ui();

    // The entry always starts with the default path; a -dir location replaces it, and when several
    // are given only the first is shown.
    replace_entry_text(*entry_install_path, default_install_path);
    if (!startparams.tarviDirs || startparams.tarviDirs->empty()) {
        // click() toggles the box and fires its connected callback as a user click would, so the
        // entry and Browse follow the new checked state.
        checkbox_find_install_path_automatically->click();
        entry_install_path->setEnabled(false);
    } else {
        replace_entry_text(*entry_install_path, startparams.tarviDirs->front());
        entry_install_path->setEnabled(true);
        button_browse->setEnabled(true);
    }
    clear_textbox_text(*textbox_std_output);
    append_textbox_text(*textbox_std_output, CLICK_START_MSG);
    // Runs last, so a ticket number given at start-up fills and locks the entry after everything
    // else is set up.
    process_start_params();
}

TarviMedicWindowControl::~TarviMedicWindowControl() {
    // The worker refers to this window until its finishing step has run, which needs the
    // window's event loop; cancel the run and serve the loop until then.
    _stopRun.request_stop();
    // threads empties only in on_finished, which the worker's finishing step reaches through the
    // event loop; WaitForMoreEvents blocks between events instead of spinning.
    while (!threads.empty()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // The last finished worker may still be returning from its callback, so it is joined before
    // the members it uses go away.
    if (_finishedWorker.joinable()) {
        _finishedWorker.join();
    }
}

void TarviMedicWindowControl::setup_menu() {
    menubar = master.menuBar();
    filemenu = menubar->addMenu("File");
    filemenu->setTearOffEnabled(false);
    QObject::connect(filemenu->addAction("About"), &QAction::triggered, &master,
                     [this] { on_about_clicked(); });
    QObject::connect(filemenu->addAction("Quit"), &QAction::triggered, &master,
                     [this] { on_quit_clicked(); });
}

void TarviMedicWindowControl::bind_ui() {
    // The form's top object must be named "mainwindow"; from here on, closing the window goes
    // through on_quit_clicked.
    mainwindow = builder.create_object("mainwindow", &master);
    master.setCentralWidget(mainwindow);
    master.closeRequest = [this] { on_quit_clicked(); };

    entry_ticket_number = builder.get_object<QLineEdit>("entry_ticket_number");
    label_support_ticket_number = builder.get_object<QLabel>("label_support_ticket_number");
    // The result is not kept: the lookup only makes a form that lacks this radio button fail here
    // with FormError.
    builder.get_object<QRadioButton>("radiobutton_local_installation");
    install_location_label = builder.get_object<QLabel>("label_install_path");
    entry_install_path = builder.get_object<QLineEdit>("entry_install_path");
    button_browse = builder.get_object<QPushButton>("button_browse");
    checkbox_find_install_path_automatically =
        builder.get_object<QCheckBox>("checkbox_find_install_path_automatically");
    textbox_std_output = builder.get_object<QPlainTextEdit>("textbox_std_output");
    button_start = builder.get_object<QPushButton>("button_start");
    button_quit = builder.get_object<QPushButton>("button_quit");

    _target_installation_type = builder.get_text_variable("target_installation_type");
    _find_install_path_automatically = builder.get_flag_variable("find_install_path_automatically");
    // create_new_ticket is optional; without it _create_new_ticket stays empty and its callbacks
    // return early.
    if (builder.has_variable("create_new_ticket")) {
        _create_new_ticket = builder.get_flag_variable("create_new_ticket");
    }
    // set does not click, so on_installtype_clicked does not run here.
    _target_installation_type->set(LOCAL_INSTALLATION_TYPE);

    textbox_std_output->setReadOnly(true);
    textbox_std_output->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    textbox_std_output->setWordWrapMode(QTextOption::WordWrap);
    _makeStartTheDefault();

    // Any command named in the form but missing from this map makes bind_ui throw FormError.
    builder.connect_callbacks({
        {"on_browse_clicked", [this] { on_browse_clicked(); }},
        {"on_start_clicked", [this] { on_start_clicked(); }},
        {"on_quit_clicked", [this] { on_quit_clicked(); }},
        {"on_clear_clicked", [this] { on_clear_clicked(); }},
        {"on_installtype_clicked", [this] { on_installtype_clicked(); }},
        {"on_find_install_path_automatically_clicked",
         [this] { on_find_install_path_automatically_clicked(); }},
        {"on_create_new_ticket_clicked", [this] { on_create_new_ticket_clicked(); }},
    });
}

void TarviMedicWindowControl::_makeStartTheDefault() {
    if (button_start->isDefault()) {
        // The filter is added only when the form marks Start as the default; it is parented to
        // mainwindow and is deleted with it.
        mainwindow->installEventFilter(new DefaultButtonFilter(mainwindow, button_start));
    }
}

void TarviMedicWindowControl::process_start_params() {
    if (ticketIsEmpty(startparams.ticketNumber)) {
        return;
    }
    replace_entry_text(*entry_ticket_number, ticketText(*startparams.ticketNumber));
    entry_ticket_number->setEnabled(false);
    // The ticket came with the program: a new ticket cannot be asked for instead.
    if (_create_new_ticket) {
        _create_new_ticket->holder()->setEnabled(false);
    }
}

void TarviMedicWindowControl::on_about_clicked() {
    _host->showinfo(master, ABOUT_TITLE,
                    PROGRAM_DESC + "\n\nVersion: " + VERSION + "\n\n" + PROGRAM_NOTICE);
}

void TarviMedicWindowControl::on_quit_clicked() {
    // While a run is in threads, both Quit and closing are ignored; otherwise the loop ends with
    // status 0.
    if (threads.empty()) {
        _host->endEventLoop(0);
    }
}

void TarviMedicWindowControl::on_clear_clicked() {
    clear_textbox_text(*textbox_std_output);
}

void TarviMedicWindowControl::on_browse_clicked() {
    const std::optional<std::string> chosen =
        _host->askdirectory(master, SELECT_INSTALL_LOCATION, "/");
    // A cancelled dialog gives no value and leaves the entry as it was.
    if (chosen) {
        replace_entry_text(*entry_install_path, *chosen);
    }
}

void TarviMedicWindowControl::on_installtype_clicked() {
    const std::string type = _target_installation_type->get();
    if (type == DOCKER_INSTALLATION_TYPE) {
        button_browse->setEnabled(false);
        entry_install_path->setEnabled(true);
        checkbox_find_install_path_automatically->setEnabled(false);
        // Docker turns automatic search off and locks it, so the entry, which now holds a
        // container name, is always used.
        _find_install_path_automatically->set(false);
        install_location_label->setText(QString::fromStdString(CONTAINER_NAME_LABEL));
        entry_install_path->setAccessibleName(QString::fromStdString(CONTAINER_NAME_ACCESSIBLE));
    } else if (type == LOCAL_INSTALLATION_TYPE) {
        // Back on local, the search box stays unchecked as docker left it, so the already enabled
        // entry agrees with it.
        button_browse->setEnabled(true);
        checkbox_find_install_path_automatically->setEnabled(true);
        install_location_label->setText(QString::fromStdString(INSTALL_DIRECTORY_LABEL));
        entry_install_path->setAccessibleName(QString::fromStdString(INSTALL_DIRECTORY_ACCESSIBLE));
    }
}

void TarviMedicWindowControl::on_find_install_path_automatically_clicked() {
    const bool searching = _find_install_path_automatically->get();
    entry_install_path->setEnabled(!searching);
    button_browse->setEnabled(!searching);
}

void TarviMedicWindowControl::on_create_new_ticket_clicked() {
    if (!_create_new_ticket) {
        return;
    }
    const bool creating = _create_new_ticket->get();
    entry_ticket_number->setEnabled(!creating);
    label_support_ticket_number->setText(
        QString::fromStdString(creating ? CREATE_NEW_TICKET_LABEL : SUPPORT_TICKET_LABEL));
}

void TarviMedicWindowControl::validate_required_fields() {
    // Surrounding whitespace is trimmed before the check.
    startparams.ticketNumber =
        Json(_validate(trimmed(entry_ticket_number->text()), TICKET_NUMBER_VALIDATION_STRING,
                       fillPlaceholder(INVALID_INPUT_MSG, TICKET_NUMBER)));
}

void TarviMedicWindowControl::on_start_clicked() {
    try {
        // The installation type is stored before the number is checked, so a rejected number still
        // leaves the new type in startparams; either rejection shows a dialog and starts nothing.
        startparams.targetInstallationType =
            getConstantInstallType(_target_installation_type->get());
        validate_required_fields();
    } catch (const BadInputError& e) {
        err(e.what(), INVALID_INPUT_TITLE);
        return;
    }
    // Automatic search sends an empty list with autoSearch set; otherwise the trimmed entry is the
    // one location, and validateTarviLocations checks it later on the worker.
    if (_find_install_path_automatically->get()) {
        startparams.tarviDirs = std::vector<std::string>{};
        startparams.autoSearch = true;
    } else {
        startparams.tarviDirs = std::vector<std::string>{trimmed(entry_install_path->text())};
        startparams.autoSearch = false;
    }
    // Each run gets its own IOManager, routed into this window.
    startparams.io = _windowIO();
    master.setCursor(Qt::WaitCursor);
    // Move-assigning onto a joinable std::thread ends the program, so the previous worker is
    // joined before this run's on_finished moves the new one into _finishedWorker.
    if (_finishedWorker.joinable()) {
        _finishedWorker.join();
    }
    // A fresh stop source, so a stop requested for an earlier run cannot cancel this one.
    _stopRun = std::stop_source();
    threads.emplace_back([this, stop = _stopRun.get_token()] { _runWorker(stop); });
    _change_buttons_state(false);
    // Without a close request, closeEvent only ignores the close for as long as the run lasts.
    master.closeRequest = nullptr;
}

void TarviMedicWindowControl::on_finished(bool interrupted) {
    master.unsetCursor();
    _change_buttons_state(true);
    master.closeRequest = [this] { on_quit_clicked(); };
    // The worker is still inside this call, its last into the window; it is joined once it has
    // returned.
    _finishedWorker = std::move(threads.front());
    threads.clear();
    // Ctrl+C ended the run (not the window's own cancelling): the window ends as the console
    // would.
    if (interrupted && !_stopRun.stop_requested()) {
        _interrupted = true;
        _host->endEventLoop(1);
    }
}

void TarviMedicWindowControl::_change_buttons_state(bool state) {
    button_browse->setEnabled(state);
    button_start->setEnabled(state);
    button_quit->setEnabled(state);
}

void TarviMedicWindowControl::report(const std::string& msg) {
    append_textbox_text(*textbox_std_output, msg);
}

void TarviMedicWindowControl::info(const std::string& msg, const std::string& title) {
    report(msg);
    _host->showinfo(master, title, msg);
}

void TarviMedicWindowControl::err(const std::string& ex, const std::string& title) {
    _host->showerror(master, title, ex);
}

void TarviMedicWindowControl::_onWindowThread(const std::function<void()>& call) {
    _windowCalls.call(call);
}

std::shared_ptr<IOManager> TarviMedicWindowControl::_windowIO() {
    auto io = std::make_shared<IOManager>();
    // The inner lambdas capture msg by reference, which holds only if _onWindowThread returns
    // after the call has run.
    io->output = [this](const std::string& msg) { _onWindowThread([&] { report(msg); }); };
    // Warnings are appended to the output and shown in a dialog; errors are shown only in a
    // dialog.
    io->warn = [this](const std::string& msg) { _onWindowThread([&] { info(msg); }); };
    io->error = [this](const std::string& msg) { _onWindowThread([&] { err(msg); }); };
    return io;
}

void TarviMedicWindowControl::_runWorker(std::stop_token stop) {
    begin_tarvimedic(
        startparams,
        [this](bool interrupted) {
            // The finishing step is sent to the window thread like every other message.
            _onWindowThread([this, interrupted] { on_finished(interrupted); });
        },
        std::move(stop));
}

void replace_entry_text(QLineEdit& entry, const std::string& text) {
    // Clearing first makes the insert replace the text; the cursor goes back to 0 so that a long
    // path shows its start.
    entry.clear();
    entry.insert(QString::fromStdString(text));
    entry.setCursorPosition(0);
}

void append_textbox_text(QPlainTextEdit& textbox, const std::string& msg) {
    // Read-only is lifted only for the insert, and the cursor moves to the end first, so each
    // message is appended as its own line wherever the user clicked.
    textbox.setReadOnly(false);
    textbox.moveCursor(QTextCursor::End);
    textbox.insertPlainText(QString::fromStdString(msg) + "\n");
    textbox.setReadOnly(true);
}

void clear_textbox_text(QPlainTextEdit& textbox) {
    textbox.setReadOnly(false);
    textbox.clear();
    textbox.setReadOnly(true);
}

void begin_tarvimedic(StartParams& startparams,
                      const std::function<void(bool interrupted)>& callback, std::stop_token stop) {
    // std::exception and Interrupted are caught in turn, so the callback still runs after either;
    // only Interrupted marks the run as interrupted.
    bool interrupted = false;
    try {
        startparams.tarviDirs =
            validateTarviLocations(startparams.tarviDirs, startparams.targetInstallationType);
        const std::string result = start(startparams, nullptr, portalSettings(), std::move(stop));
        // An empty result shows no dialog.
        if (!result.empty()) {
            startparams.io->warn(result);
        }
    } catch (const std::exception& e) {
        startparams.io->error(e.what());
    } catch (const Interrupted&) {
        // The run's scratch directories are gone; what remains is the finishing step.
        interrupted = true;
    }
    callback(interrupted);
}

void start_gui_loop(StartParams& startparams) {
    // QApplication keeps references to these for its whole life.
    static int argc = 1;
    static char name[] = "TarviMedic";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    RootWindow master;
    TarviMedicWindowControl control(master, startparams);
    master.show();
    QApplication::exec();
    // exec's return value is not used; the controller's interrupted flag alone decides whether an
    // Interrupted reaches main, whose stop status then applies.
    if (control.interrupted()) {
        throw Interrupted{};
    }
}

} // namespace tarvimedic::gui
