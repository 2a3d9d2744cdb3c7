// The main window on Qt's offscreen platform, driven through its widgets: construction, the
// handlers, whole offline runs on the worker thread against fixture installations, Ctrl+C during
// a run, the keyboard and screen-reader side of the form, and forms that lack what the
// controller needs. Message boxes, the directory chooser and the end of the event loop go to a
// recording host that answers them at once.

#include "gui/tarvimedicgui.hpp"
#include "support/files.hpp"
#include "tarvimedic/pipeline/tarvimedic.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tarvimedic::gui {
namespace {

namespace stdfs = std::filesystem;

// One message box as the host received it. `kind` records which host method raised it.
struct Box {
    std::string kind; // "info" or "error"
    std::string title;
    std::string text;
};

// Answers every box at once and records it; `onBox` runs while the box would be open, that
// is while a worker that raised it is still waiting.
class RecordingHost : public WindowHost {
public:
    // Both box kinds go through _show, so `boxes` keeps them in the order they were raised, and
    // onBox sees each one.
    void showinfo(QWidget&, const std::string& title, const std::string& text) override {
        _show({"info", title, text});
    }
    void showerror(QWidget&, const std::string& title, const std::string& text) override {
        _show({"error", title, text});
    }
    // Records each chooser request as "title @ initialdir" and returns whatever chooserAnswer
    // holds. An empty optional plays a cancelled dialog.
    std::optional<std::string> askdirectory(QWidget&, const std::string& title,
                                            const std::string& initialdir) override {
        chooserAsked.push_back(title + " @ " + initialdir);
        return chooserAnswer;
    }
    // Only records the status; nothing ends. The loop keeps running, and tests can assert how
    // often the window asked to end it, and with which status.
    void endEventLoop(int status) override { endedWith.push_back(status); }

    std::vector<Box> boxes;
    // Set by a test to inspect the window while the worker that raised the box is still blocked on
    // it.
    std::function<void(const Box&)> onBox;
    std::vector<std::string> chooserAsked;
    // Unset by default, so a Browse with no answer acts like a cancelled chooser.
    std::optional<std::string> chooserAnswer;
    std::vector<int> endedWith;

private:
    // The box is recorded before onBox runs, so a callback already finds it in `boxes`.
    void _show(const Box& box) {
        boxes.push_back(box);
        if (onBox) {
            onBox(box);
        }
    }
};

// One window over its own start parameters, with the program's own form and icon, or the form
// `form` makes.
struct Window {
    // `prepare` edits the parameters before the controller is built, so the window's first state
    // reflects them. The construction tests check this state: entry texts, locks and the search
    // box.
    explicit Window(const std::function<void(StartParams&)>& prepare = {},
                    FormDefinition form = createMainForm) {
        if (prepare) {
            prepare(params);
        }
        // The controller gets the shared host, and the test reads the recordings through its own
        // `host` pointer. The resource directory is left unset here, whereas missingIcon passes
        // one.
        control = std::make_unique<TarviMedicWindowControl>(master, params, host, std::nullopt,
                                                            std::move(form));
        // The window is shown so that visibility, the focus chain and mouse clicks behave on the
        // offscreen platform as they would for a real window.
        master.show();
    }

    // Looks a widget up by object name anywhere below master. A missing one aborts the whole test
    // program through qFatal, not just the current test.
    template <class T> T* widget(const char* id) {
        T* found = master.findChild<T*>(id);
        if (found == nullptr) {
            qFatal("no widget %s", id);
        }
        return found;
    }
    QPushButton* button(const char* id) { return widget<QPushButton>(id); }
    QLineEdit* entry(const char* id) { return widget<QLineEdit>(id); }
    QCheckBox* checkbox(const char* id) { return widget<QCheckBox>(id); }
    QLabel* label(const char* id) { return widget<QLabel>(id); }

    // Splits the output box's text at '\n'. With std::getline a trailing newline yields no empty
    // last line, so "X\n" gives the single line "X".
    std::vector<std::string> outputLines() {
        std::vector<std::string> lines;
        std::istringstream text(
            widget<QPlainTextEdit>("textbox_std_output")->toPlainText().toStdString());
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Select-all plus Delete clears the field through the keyboard, so the new text replaces what
    // the entry held. The keystrokes raise the same signals as a user's typing, and a disabled
    // field would not take them.
    void type(const char* entryId, const std::string& text) {
        QLineEdit* field = entry(entryId);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, QString::fromStdString(text));
    }

    // A mouse click on a check box's or radio button's indicator (its centre may lie beyond
    // its text).
    void tick(const char* buttonId) {
        QAbstractButton* box = widget<QAbstractButton>(buttonId);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }

    // Finds a File menu action by its shown text. qFatal does not return, so the function needs no
    // return after the loop.
    QAction* menuItem(const char* text) {
        for (QAction* action : control->filemenu->actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        qFatal("no menu item %s", text);
    }

    // All three buttons must be enabled. A mixed state makes both this and buttonsDisabled false.
    bool buttonsEnabled() {
        return button("button_browse")->isEnabled() && button("button_start")->isEnabled() &&
               button("button_quit")->isEnabled();
    }
    bool buttonsDisabled() {
        return !button("button_browse")->isEnabled() && !button("button_start")->isEnabled() &&
               !button("button_quit")->isEnabled();
    }

    // Quit by button and by menu, and the close request; true when none of them did anything.
    bool quitAttemptsIgnored() {
        // Each honoured attempt would append a status to endedWith. An unchanged count, a refused
        // close and a still visible window together show that all three were ignored.
        const std::size_t before = host->endedWith.size();
        QTest::mouseClick(button("button_quit"), Qt::LeftButton);
        menuItem("Quit")->trigger();
        const bool closed = master.close();
        return !closed && master.isVisible() && host->endedWith.size() == before;
    }

    // Declaration order matters. params and host exist before master and control are built, and
    // control, declared last, is destroyed first, before the window and the parameters it was
    // given.
    StartParams params;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    RootWindow master;
    std::unique_ptr<TarviMedicWindowControl> control;
};

// An installation whose services configuration names its log directory.
std::string makeInstallation(const std::string& root) {
    // The configuration names a log directory inside the installation, and that directory holds
    // one log file, so a run has something to collect.
    const std::string inst = root + "/tarvi";
    test::writeFile(inst + "/tarvi-services-config.yml",
                    "logging.directory: " + inst + "/var/log\n");
    test::writeFile(inst + "/var/log/server.log", "line\n");
    return inst;
}

// The lines a successful offline run writes after the start line, in order. The fifth line carries
// the ticket in the upload address, so callers pass the ticket they typed.
std::vector<std::string> offlineRunLines(const std::string& ticket) {
    return {"Running in offline mode. No data will be sent to Brenmoor.",
            "Collecting data. This may take several minutes...",
            "Compressing data...",
            "Send data procedure not enabled in offline mode.",
            "Please upload file to: " + URL_BASE + "?ticketNumber=" + ticket,
            "Finished"};
}

// The only text in the output box right after construction, and still after a refused Start.
const std::string START_LINE = "Click \"Start\" to begin.";

// Clicks Start the way a user does and waits until the run's finishing step has run.
void runToTheEnd(Window& w) {
    // click() emits the button's signal at once, without a mouse event.
    w.button("button_start")->click();
    // QTRY_VERIFY_WITH_TIMEOUT keeps processing events while it polls, for up to 300000 ms. The
    // worker needs this, since its calls are carried out on the window's thread.
    QTRY_VERIFY_WITH_TIMEOUT(w.control->threads.empty(), 300000);
}

// The program's form, changed by `change` (given its top object) before the controller binds it.
FormDefinition changedForm(const std::function<void(QWidget&)>& change) {
    // The returned form definition builds the program's form on `master` and lets `change` alter
    // it before the controller binds it. This lets one test break or extend a single object or
    // property.
    return [change](QWidget* master) {
        QWidget* top = createMainForm(master);
        change(*top);
        return top;
    };
}

// The form with a create-new-ticket check box added beside the ticket entry.
FormDefinition formWithNewTicketBox() {
    // The box carries the "variable" and "command" properties the controller binds form objects
    // by, so it takes part in the form like the program's own objects.
    return changedForm([](QWidget& top) {
        auto* box = new QCheckBox("New ticket", &top);
        box->setObjectName("checkbox_create_new_ticket");
        box->setProperty("variable", "create_new_ticket");
        box->setProperty("command", "on_create_new_ticket_clicked");
    });
}

// Runs `action` once `button` has been enabled again, as the next event of the window's loop
// (which is how a user's click lands right after the finishing step of a run).
class OnceEnabled : public QObject {
public:
    // The filter is installed on the button itself, so every event the button receives passes
    // through eventFilter first.
    OnceEnabled(QWidget* button, std::function<void()> action)
        : _action(std::move(action)) {
        button->installEventFilter(this);
    }

protected:
    // Always returns false, so every event still reaches the button. std::exchange empties
    // _action, so only the first enabling fires it. singleShot(0) defers the action until the
    // current event, and the step that enabled the button, have finished.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange && static_cast<QWidget*>(watched)->isEnabled() &&
            _action) {
            QTimer::singleShot(0, this, std::exchange(_action, nullptr));
        }
        return false;
    }

private:
    std::function<void()> _action;
};

} // namespace

// Each slot builds its own Window. Little state survives from one test to the next apart from the
// process-wide interrupt flag, which ctrlCDuringARun clears.
class TarviMedicWindowTest : public QObject {
    Q_OBJECT

private slots:
    void constructionWithoutLocations() {
        Window w;
        QCOMPARE(w.master.windowTitle(), QString("TarviMedic Support Utility"));
        QVERIFY(!w.master.windowIcon().isNull());
        // ":" is Qt's resource prefix. With no resource directory given, the controller's root is
        // the compiled-in resources.
        QCOMPARE(w.control->rootpath, std::string(":"));
        // Equal minimum and maximum sizes mean the window cannot be resized.
        QCOMPARE(w.master.minimumSize(), w.master.maximumSize());
#ifdef _WIN32
        QCOMPARE(w.entry("entry_install_path")->text(), QString("C:\\Tarvi"));
#else
        QCOMPARE(w.entry("entry_install_path")->text(), QString("/usr/share/tarvi"));
#endif
        // With the automatic search ticked, the location entry and Browse start disabled while the
        // search box itself stays usable.
        QVERIFY(!w.entry("entry_install_path")->isEnabled());
        QVERIFY(!w.button("button_browse")->isEnabled());
        QVERIFY(w.checkbox("checkbox_find_install_path_automatically")->isChecked());
        QVERIFY(w.checkbox("checkbox_find_install_path_automatically")->isEnabled());
        QVERIFY(w.widget<QRadioButton>("radiobutton_local_installation")->isChecked());
        QCOMPARE(w.label("label_install_path")->text(), QString("Tarvion install directory:"));
        QVERIFY(w.button("button_start")->isEnabled());
        QVERIFY(w.button("button_quit")->isEnabled());
        QVERIFY(w.entry("entry_ticket_number")->isEnabled());
        QCOMPARE(w.entry("entry_ticket_number")->text(), QString());
        QCOMPARE(w.widget<QPlainTextEdit>("textbox_std_output")->toPlainText(),
                 QString::fromStdString(START_LINE + "\n"));
        QVERIFY(w.control->threads.empty());
        QVERIFY(w.host->boxes.empty());
    }

    void menuAndOutputBox() {
        Window w;
        const QList<QAction*> menus = w.master.menuBar()->actions();
        QCOMPARE(menus.size(), 1);
        QCOMPARE(menus[0]->text(), QString("File"));
        QMenu* file = menus[0]->menu();
        // Tear-off is off, so the File menu offers exactly the two actions listed below.
        QVERIFY(!file->isTearOffEnabled());
        QStringList items;
        for (QAction* action : file->actions()) {
            items << action->text();
        }
        QCOMPARE(items, QStringList({"About", "Quit"}));

        auto* output = w.widget<QPlainTextEdit>("textbox_std_output");
        QVERIFY(output->isReadOnly());
        QCOMPARE(output->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(output->wordWrapMode(), QTextOption::WordWrap);
        // The box is read-only: typed keys and Backspace leave the start line untouched. Only
        // Clear empties the box.
        output->setFocus();
        QTest::keyClicks(output, "typed");
        QTest::keyClick(output, Qt::Key_Backspace);
        QCOMPARE(output->toPlainText(), QString::fromStdString(START_LINE + "\n"));
        QTest::mouseClick(w.button("button_clear"), Qt::LeftButton);
        QCOMPARE(output->toPlainText(), QString());
    }

    void constructionWithTwoLocationsUsesTheFirst() {
        Window w([](StartParams& p) {
            p.tarviDirs = std::vector<std::string>{"/nonexistent/first", "/nonexistent/second"};
        });
        // Given two locations, the entry shows the first, and the search starts unticked so the
        // entry and Browse are usable.
        QCOMPARE(w.entry("entry_install_path")->text(), QString("/nonexistent/first"));
        QVERIFY(w.entry("entry_install_path")->isEnabled());
        QVERIFY(w.button("button_browse")->isEnabled());
        QVERIFY(!w.checkbox("checkbox_find_install_path_automatically")->isChecked());

        // Start sends only the entry's text; it names nothing, so the run ends in an error box.
        w.type("entry_ticket_number", "1234");
        runToTheEnd(w);
        // Start narrows tarviDirs to the single location shown in the entry, dropping the second,
        // and turns autoSearch off.
        QCOMPARE(w.params.tarviDirs, Locations(std::vector<std::string>{"/nonexistent/first"}));
        QCOMPARE(w.params.autoSearch, false);
        QCOMPARE(w.host->boxes.size(), std::size_t(1));
        QCOMPARE(w.host->boxes[0].text,
                 std::string("The directory path \"/nonexistent/first\" does not exist!"));
    }

    void configuredTicket_data() {
        // Rows with an empty ticketJson leave ticketNumber unset, and the rest are parsed as JSON.
        // A text or a number is shown and locks the entry, even a text that breaks the ticket
        // pattern. Empty text, 0 and null count as no ticket: nothing is shown and the entry stays
        // editable.
        QTest::addColumn<QString>("ticketJson"); // empty: no ticket number at all
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("locked");
        QTest::newRow("absent") << ""
                                << "" << false;
        QTest::newRow("text") << "\"5678\""
                              << "5678" << true;
        QTest::newRow("number") << "98765"
                                << "98765" << true;
        QTest::newRow("text that breaks the pattern") << "\"12\""
                                                      << "12" << true;
        QTest::newRow("empty text") << "\"\""
                                    << "" << false;
        QTest::newRow("zero") << "0"
                              << "" << false;
        QTest::newRow("null") << "null"
                              << "" << false;
    }

    void configuredTicket() {
        QFETCH(QString, ticketJson);
        QFETCH(QString, shown);
        QFETCH(bool, locked);
        Window w([&](StartParams& p) {
            if (!ticketJson.isEmpty()) {
                // The parsed JSON keeps its type, so "98765" as a number and "\"5678\"" as a text
                // both reach the window and are compared as shown text.
                p.ticketNumber = Json::parse(ticketJson.toStdString());
            }
        });
        QCOMPARE(w.entry("entry_ticket_number")->text(), shown);
        QCOMPARE(w.entry("entry_ticket_number")->isEnabled(), !locked);
    }

    // A form that offers the create-new-ticket check box gets it locked with the ticket entry.
    void configuredTicketLocksTheNewTicketBox() {
        Window w([](StartParams& p) { p.ticketNumber = Json("5678"); }, formWithNewTicketBox());
        QVERIFY(!w.entry("entry_ticket_number")->isEnabled());
        QVERIFY(!w.checkbox("checkbox_create_new_ticket")->isEnabled());
    }

    void configuredTicketIsValidatedAtEveryStart() {
        // The configured ticket is a two-digit text, below what the pattern accepts. Each Start
        // re-checks it, so each press adds one error box and starts no worker.
        Window w([](StartParams& p) { p.ticketNumber = Json("12"); });
        for (int press = 0; press < 2; ++press) {
            w.button("button_start")->click();
            QVERIFY(w.control->threads.empty());
        }
        QCOMPARE(w.host->boxes.size(), std::size_t(2));
        QCOMPARE(w.host->boxes[1].title, std::string("Invalid Input Error!"));
        QCOMPARE(w.host->boxes[1].text, std::string("Ticket Number is invalid!"));
    }

    void typeSwitch() {
        Window w;
        w.type("entry_install_path", "");
        // Choosing the container type relabels the entry, disables Browse, and both disables and
        // unticks the search. The entry stays usable for a container name.
        w.tick("radiobutton_docker_installation");
        QCOMPARE(w.label("label_install_path")->text(), QString("Tarvion container name:"));
        QVERIFY(!w.button("button_browse")->isEnabled());
        QVERIFY(w.entry("entry_install_path")->isEnabled());
        QVERIFY(!w.checkbox("checkbox_find_install_path_automatically")->isEnabled());
        QVERIFY(!w.checkbox("checkbox_find_install_path_automatically")->isChecked());

        // Going back to local does not tick the search again, as the following checks show.
        w.tick("radiobutton_local_installation");
        QCOMPARE(w.label("label_install_path")->text(), QString("Tarvion install directory:"));
        QVERIFY(w.button("button_browse")->isEnabled());
        QVERIFY(w.checkbox("checkbox_find_install_path_automatically")->isEnabled());
        // The search stays cleared and the entry usable.
        QVERIFY(!w.checkbox("checkbox_find_install_path_automatically")->isChecked());
        QVERIFY(w.entry("entry_install_path")->isEnabled());

        // Each tick of the search box flips both the entry and Browse: ticked disables them,
        // unticked enables them.
        w.tick("checkbox_find_install_path_automatically");
        QVERIFY(!w.entry("entry_install_path")->isEnabled());
        QVERIFY(!w.button("button_browse")->isEnabled());
        w.tick("checkbox_find_install_path_automatically");
        QVERIFY(w.entry("entry_install_path")->isEnabled());
        QVERIFY(w.button("button_browse")->isEnabled());
    }

    // Ticking it would lock the ticket entry, and every Start would then be refused.
    void theFormOffersNoNewTicketBox() {
        Window w;
        QCOMPARE(w.master.findChild<QCheckBox*>("checkbox_create_new_ticket"), nullptr);
        // Neither the builder's variables nor any button's "command" property refer to the
        // create-new-ticket feature.
        QVERIFY(!w.control->builder.has_variable("create_new_ticket"));
        for (QAbstractButton* control : w.master.findChildren<QAbstractButton*>()) {
            QVERIFY(control->property("command").toString() != "on_create_new_ticket_clicked");
        }
    }

    void createNewTicket() {
        Window w({}, formWithNewTicketBox());
        // Ticking the box locks the ticket entry and changes the label's text, and ticking it
        // again restores both.
        w.tick("checkbox_create_new_ticket");
        QVERIFY(!w.entry("entry_ticket_number")->isEnabled());
        QCOMPARE(w.label("label_support_ticket_number")->text(), QString("Create new ticket"));
        w.tick("checkbox_create_new_ticket");
        QVERIFY(w.entry("entry_ticket_number")->isEnabled());
        QCOMPARE(w.label("label_support_ticket_number")->text(),
                 QString("Support ticket number: #"));
    }

    void invalidTicket_data() {
        QTest::addColumn<QString>("ticket");
        // Each row must be refused at Start: an empty text, too few digits, a leading '#' (which
        // the label already shows), a letter, or two numbers.
        QTest::newRow("empty") << "";
        QTest::newRow("three digits") << "123";
        QTest::newRow("with the # prefix") << "#1234";
        QTest::newRow("a letter") << "12a4";
        QTest::newRow("two numbers") << "1234 5678";
    }

    void invalidTicket() {
        QFETCH(QString, ticket);
        Window w;
        w.type("entry_ticket_number", ticket.toStdString());
        w.button("button_start")->click();
        QCOMPARE(w.host->boxes.size(), std::size_t(1));
        QCOMPARE(w.host->boxes[0].kind, std::string("error"));
        QCOMPARE(w.host->boxes[0].title, std::string("Invalid Input Error!"));
        QCOMPARE(w.host->boxes[0].text, std::string("Ticket Number is invalid!"));
        // A refused Start starts no worker and changes none of the window's state, as the checks
        // below confirm.
        QVERIFY(w.control->threads.empty());
        // Nothing changed: Browse stays off because the search is ticked.
        QVERIFY(!w.button("button_browse")->isEnabled());
        QVERIFY(w.button("button_start")->isEnabled());
        QVERIFY(w.button("button_quit")->isEnabled());
        QVERIFY(w.master.cursor().shape() != Qt::WaitCursor);
        // The typed ticket is stored in params only by an accepted Start.
        QVERIFY(!w.params.ticketNumber.has_value());
        QCOMPARE(w.outputLines(), std::vector<std::string>{START_LINE});
        // The window stays idle: a close request still asks to quit.
        w.master.close();
        QCOMPARE(w.host->endedWith, std::vector<int>{0});
    }

    void wholeOfflineRun() {
        const TempDirectory fixtures("tarvimedic-window-fixture-");
        const TempDirectory output("tarvimedic-window-output-");
        const std::string inst = makeInstallation(fixtures.path());
        Window w([&](StartParams& p) {
            p.offlineMode = true;
            p.outputDirectory = output.path();
        });
        // Surrounding spaces are trimmed from both entries: params end up holding the bare ticket
        // and the bare path.
        w.type("entry_ticket_number", "  123456 ");
        // The search is ticked by default, so this tick clears it and enables the entry for the
        // typing below.
        w.tick("checkbox_find_install_path_automatically");
        w.type("entry_install_path", " " + inst + " ");
        QVERIFY(!w.checkbox("checkbox_find_install_path_automatically")->isChecked());

        bool boxSeenDuringRun = false;
        // onBox runs on the window's thread while the worker waits for its box to close. The
        // lambda thus sees the mid-run state: one thread, disabled buttons, the wait cursor, and
        // "Finished" already written.
        w.host->onBox = [&](const Box& box) {
            // The worker waits while the box is open: the run is still under way.
            boxSeenDuringRun = box.title == "Info" && w.control->threads.size() == 1 &&
                               w.buttonsDisabled() && w.quitAttemptsIgnored() &&
                               w.master.cursor().shape() == Qt::WaitCursor &&
                               w.outputLines().back() == "Finished";
        };
        w.button("button_start")->click();
        // The handler has disabled the buttons before the worker's first call is carried out.
        QCOMPARE(w.control->threads.size(), std::size_t(1));
        QVERIFY(w.buttonsDisabled());
        QCOMPARE(w.master.cursor().shape(), Qt::WaitCursor);
        QVERIFY(w.quitAttemptsIgnored());
        // The thread list empties only after the finishing step has run on the window's thread, so
        // the checks after this line see the final state.
        QTRY_VERIFY_WITH_TIMEOUT(w.control->threads.empty(), 300000);

        QVERIFY(boxSeenDuringRun);
        std::vector<std::string> expected{START_LINE};
        for (const std::string& line : offlineRunLines("123456")) {
            expected.push_back(line);
        }
        QCOMPARE(w.outputLines(), expected);
        QCOMPARE(w.host->boxes.size(), std::size_t(1));
        QCOMPARE(w.host->boxes[0].kind, std::string("info"));
        QCOMPARE(w.host->boxes[0].text, std::string("Finished"));
        QVERIFY(w.buttonsEnabled());
        QVERIFY(w.master.cursor().shape() != Qt::WaitCursor);
        // The ticket is stored as a JSON text, not a number, even though it consists only of
        // digits.
        QCOMPARE(w.params.ticketNumber, std::optional<Json>(Json("123456")));
        QCOMPARE(w.params.tarviDirs, Locations(std::vector<std::string>{inst}));
        QCOMPARE(w.params.autoSearch, false);
        // Exactly one archive is written to the output directory, its name beginning with the
        // program's prefix and ending with the ticket.
        const std::vector<std::string> archives = test::sortedNames(output.path());
        QCOMPARE(archives.size(), std::size_t(1));
        QVERIFY(archives[0].starts_with("TarviMedic-"));
        QVERIFY(archives[0].ends_with("_123456.zip"));

        // Idle again: the close request asks to quit.
        QVERIFY(!w.master.close());
        QCOMPARE(w.host->endedWith, std::vector<int>{0});
    }

    void runWhoseLocationDoesNotExist() {
        const TempDirectory fixtures("tarvimedic-window-fixture-");
        const std::string missing = fixtures.path() + "/no-such-dir";
        Window w([](StartParams& p) { p.offlineMode = true; });
        w.type("entry_ticket_number", "4321");
        w.tick("checkbox_find_install_path_automatically");
        w.type("entry_install_path", missing);
        QVERIFY(!w.checkbox("checkbox_find_install_path_automatically")->isChecked());

        bool ignoredDuringRun = false;
        w.host->onBox = [&](const Box&) {
            // Quitting is refused even during a run that fails at once: the worker is still
            // registered while its error box is open.
            ignoredDuringRun = w.control->threads.size() == 1 && w.quitAttemptsIgnored();
        };
        runToTheEnd(w);
        QVERIFY(ignoredDuringRun);
        QCOMPARE(w.host->boxes.size(), std::size_t(1));
        QCOMPARE(w.host->boxes[0].kind, std::string("error"));
        QCOMPARE(w.host->boxes[0].title, std::string("Error!"));
        QCOMPARE(w.host->boxes[0].text, "The directory path \"" + missing + "\" does not exist!");
        // The failed run adds no line to the output box; the error reaches the user only through
        // the box.
        QCOMPARE(w.outputLines(), std::vector<std::string>{START_LINE});
        QVERIFY(w.buttonsEnabled());
        // A failed run never asks to end the loop.
        QVERIFY(w.host->endedWith.empty());
    }

    void twoRunsOneAfterTheOther() {
        const TempDirectory fixtures("tarvimedic-window-fixture-");
        const TempDirectory output("tarvimedic-window-output-");
        // The two installations sit in separate subdirectories, so their paths, and the locations
        // stored for each run, differ.
        const std::string first = makeInstallation(fixtures.path() + "/one");
        const std::string second = makeInstallation(fixtures.path() + "/two");
        Window w([&](StartParams& p) {
            p.offlineMode = true;
            p.outputDirectory = output.path();
            p.tarviDirs = std::vector<std::string>{first};
        });
        w.type("entry_ticket_number", "1111");
        runToTheEnd(w);
        QCOMPARE(w.params.tarviDirs, Locations(std::vector<std::string>{first}));
        // Clear empties the output, so the second run's lines can be compared alone, without the
        // start line.
        QTest::mouseClick(w.button("button_clear"), Qt::LeftButton);

        w.type("entry_ticket_number", "2222");
        // The search began unticked because tarviDirs was given, so the location entry can be
        // typed into directly.
        w.type("entry_install_path", second);
        runToTheEnd(w);
        QCOMPARE(w.params.tarviDirs, Locations(std::vector<std::string>{second}));
        QCOMPARE(w.outputLines(), offlineRunLines("2222"));
        // Each run raises exactly one box, and the second run's box is "Finished".
        QCOMPARE(w.host->boxes.size(), std::size_t(2));
        QCOMPARE(w.host->boxes[1].text, std::string("Finished"));
        const std::vector<std::string> archives = test::sortedNames(output.path());
        QCOMPARE(archives.size(), std::size_t(2));
        QVERIFY(archives[0].ends_with("_1111.zip"));
        QVERIFY(archives[1].ends_with("_2222.zip"));
        QVERIFY(w.buttonsEnabled());
    }

    void closingTheWindowDuringARunCancelsIt() {
        const TempDirectory fixtures("tarvimedic-window-fixture-");
        const TempDirectory output("tarvimedic-window-output-");
        const std::string inst = makeInstallation(fixtures.path());
        auto w = std::make_unique<Window>([&](StartParams& p) {
            p.offlineMode = true;
            p.outputDirectory = output.path();
            p.tarviDirs = std::vector<std::string>{inst};
        });
        w->type("entry_ticket_number", "5555");
        w->button("button_start")->click();
        QCOMPARE(w->control->threads.size(), std::size_t(1));
        // The worker waits for its first message to be shown; the window goes first.
        const std::shared_ptr<RecordingHost> host = w->host;
        // The controller is destroyed while the worker waits for its first message to be shown.
        // The run must then end with no box, no request to end the loop and no archive. `host` is
        // read through a local copy taken before the reset.
        w->control.reset();
        QVERIFY(host->boxes.empty());
        QVERIFY(host->endedWith.empty());
        QVERIFY(test::sortedNames(output.path()).empty());
    }

    void quitWhenIdle_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Quit button") << "button";
        QTest::newRow("File, Quit") << "menu";
        QTest::newRow("close request") << "close";
    }

    void quitWhenIdle() {
        QFETCH(QString, how);
        Window w;
        if (how == "button") {
            QTest::mouseClick(w.button("button_quit"), Qt::LeftButton);
        } else if (how == "menu") {
            w.menuItem("Quit")->trigger();
        } else {
            w.master.close();
        }
        // Each of the three ways asks once to end the loop, with status 0.
        QCOMPARE(w.host->endedWith, std::vector<int>{0});
    }

    void aboutBox() {
        Window w;
        w.menuItem("About")->trigger();
        QCOMPARE(w.host->boxes.size(), std::size_t(1));
        QCOMPARE(w.host->boxes[0].kind, std::string("info"));
        QCOMPARE(w.host->boxes[0].title, std::string("About TarviMedic"));
        QCOMPARE(w.host->boxes[0].text,
                 std::string("TarviMedic is a tool designed to aid our support staff in quickly "
                             "gathering information needed to resolve customer issues.\n"
                             "Program description: Scan this machine for Tarvion install, "
                             "collect system details and log files, create an archive and send "
                             "to Brenmoor Support.\n\nVersion: 2.3.0\n\n") +
                     PROGRAM_NOTICE);
        // The notice is appended right after the blank line that ends the description.
        QVERIFY(PROGRAM_NOTICE.starts_with("TarviMedic Support Utility,"));
    }

    void browse() {
        Window w([](StartParams& p) { p.tarviDirs = std::vector<std::string>{"/srv/old"}; });
        w.host->chooserAnswer = "/srv/chosen";
        QTest::mouseClick(w.button("button_browse"), Qt::LeftButton);
        QCOMPARE(w.entry("entry_install_path")->text(), QString("/srv/chosen"));
        // With no answer, the entry keeps the path chosen before.
        w.host->chooserAnswer.reset();
        QTest::mouseClick(w.button("button_browse"), Qt::LeftButton);
        QCOMPARE(w.entry("entry_install_path")->text(), QString("/srv/chosen"));
        // Both requests open at "/" with the same title, even though the entry held "/srv/old" and
        // later "/srv/chosen".
        QCOMPARE(w.host->chooserAsked, std::vector<std::string>(2, "Select install location @ /"));
    }

    void startWithTheContainerTypeStillShowsLocal() {
        // A configured container type does not preselect the container radio button; local stays
        // checked.
        Window w([](StartParams& p) { p.targetInstallationType = "docker"; });
        QVERIFY(w.widget<QRadioButton>("radiobutton_local_installation")->isChecked());
        QVERIFY(!w.widget<QRadioButton>("radiobutton_docker_installation")->isChecked());
    }

    void brokenForm_data() {
        // Each row breaks exactly one thing in the program's form and gives the exact FormError
        // message the controller must raise for it.
        QTest::addColumn<QString>("broken");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing object") << "missing object"
                                        << "The form has no object \"button_quit\"";
        QTest::newRow("object of another kind")
            << "object of another kind"
            << "Form object \"label_install_path\" is a QLineEdit, not a QLabel";
        QTest::newRow("missing variable")
            << "missing variable"
            << "The form has no variable \"find_install_path_automatically\"";
        QTest::newRow("unknown callback")
            << "unknown callback"
            << "The form's callback \"on_begin_clicked\" of \"button_start\" is not offered by "
               "the window";
        QTest::newRow("other top object")
            << "other top object"
            << "The form's top object is \"topwindow\", not \"mainwindow\"";
    }

    void brokenForm() {
        QFETCH(QString, broken);
        QFETCH(QString, message);
        const FormDefinition form = changedForm([&](QWidget& top) {
            if (broken == "missing object") {
                top.findChild<QWidget*>("button_quit")->setObjectName("button_exit");
            } else if (broken == "object of another kind") {
                // The label is deleted and a QLineEdit takes over its object name, so the
                // controller finds the right name on the wrong kind of widget.
                delete top.findChild<QWidget*>("label_install_path");
                (new QLineEdit(&top))->setObjectName("label_install_path");
            } else if (broken == "missing variable") {
                top.findChild<QWidget*>("checkbox_find_install_path_automatically")
                    ->setProperty("variable", "other");
            } else if (broken == "unknown callback") {
                top.findChild<QWidget*>("button_start")->setProperty("command", "on_begin_clicked");
            } else {
                top.setObjectName("topwindow");
            }
        });
        StartParams params;
        RootWindow master;
        try {
            // The controller is built directly, not through Window, so that only its constructor
            // sits inside the try. The constructor must throw before QFAIL is reached.
            TarviMedicWindowControl control(master, params, std::make_shared<RecordingHost>(),
                                            std::nullopt, form);
            QFAIL("the form was accepted");
        } catch (const FormError& e) {
            QCOMPARE(QString(e.what()), message);
        }
    }

    // The icon is a resource compiled into the program, under the resource root's gui folder.
    void iconFromTheResources() {
        const QIcon compiled(":/gui/tv-icon-multiple.ico");
        const QIcon source(TARVIMEDIC_SOURCE_DIR "/gui/tv-icon-multiple.ico");
        QVERIFY(!compiled.availableSizes().isEmpty());
        // The compiled resource and the source file offer the same sizes, which ties the resource
        // to the file in the source tree. The window icon is then compared against the same sizes.
        QCOMPARE(compiled.availableSizes(), source.availableSizes());
        Window w;
        QCOMPARE(w.master.windowIcon().availableSizes(), source.availableSizes());
    }

    void missingIcon() {
        const TempDirectory root("tarvimedic-window-icon-");
        // The folder holds a gui subdirectory but no icon. Passed as the resource root, it makes
        // the controller look there and refuse with FormError.
        stdfs::create_directories(root.path() + "/gui");
        StartParams params;
        RootWindow master;
        try {
            TarviMedicWindowControl control(master, params, std::make_shared<RecordingHost>(),
                                            root.path());
            QFAIL("the window was built");
        } catch (const FormError& e) {
            // generic_string gives '/' separators on every platform, matching how the message
            // spells the path.
            const std::string icon =
                stdfs::path(root.path() + "/gui/tv-icon-multiple.ico").generic_string();
            QCOMPARE(QString(e.what()),
                     QString::fromStdString("The window icon " + icon + " cannot be loaded"));
        }
    }

    // A screen reader announces each entry by name, and each label leads to its entry.
    void entriesHaveNamesAndBuddies() {
        Window w;
        const auto name = [&](const char* id) {
            QAccessibleInterface* face =
                QAccessible::queryAccessibleInterface(w.widget<QWidget>(id));
            // A widget with no accessible interface yields an empty name, so the comparison fails
            // instead of dereferencing null.
            return face == nullptr ? QString() : face->text(QAccessible::Name);
        };
        QCOMPARE(name("entry_ticket_number"), QString("Support ticket number"));
        QCOMPARE(name("entry_install_path"), QString("Tarvion install directory"));
        QCOMPARE(name("textbox_std_output"), QString("Output"));
        QCOMPARE(w.label("label_support_ticket_number")->buddy(), w.entry("entry_ticket_number"));
        QCOMPARE(w.label("label_install_path")->buddy(), w.entry("entry_install_path"));

        w.tick("radiobutton_docker_installation");
        // The accessible name follows the installation type just as the label text does.
        QCOMPARE(name("entry_install_path"), QString("Tarvion container name"));
        w.tick("radiobutton_local_installation");
        QCOMPARE(name("entry_install_path"), QString("Tarvion install directory"));
    }

    void tabOrderFollowsTheForm() {
        Window w;
        const QStringList expected{"entry_ticket_number",
                                   "radiobutton_local_installation",
                                   "radiobutton_docker_installation",
                                   "entry_install_path",
                                   "button_browse",
                                   "checkbox_find_install_path_automatically",
                                   "textbox_std_output",
                                   "button_clear",
                                   "button_start",
                                   "button_quit"};
        QStringList chain;
        // Walks nextInFocusChain from the ticket entry all the way round to it again, keeping only
        // the listed names. Other widgets in the chain are skipped, so only the relative order of
        // the listed ones is checked.
        QWidget* first = w.entry("entry_ticket_number");
        QWidget* widget = first;
        do {
            if (expected.contains(widget->objectName())) {
                chain << widget->objectName();
            }
            widget = widget->nextInFocusChain();
        } while (widget != first);
        QCOMPARE(chain, expected);
    }

    // Enter starts a run from wherever it is not otherwise used; a focused button takes it for
    // itself.
    void enterStartsARun_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("starts");
        QTest::newRow("ticket entry, Return")
            << "entry_ticket_number" << int(Qt::Key_Return) << true;
        QTest::newRow("ticket entry, Enter") << "entry_ticket_number" << int(Qt::Key_Enter) << true;
        QTest::newRow("location entry") << "entry_install_path" << int(Qt::Key_Return) << true;
        QTest::newRow("search check box")
            << "checkbox_find_install_path_automatically" << int(Qt::Key_Return) << true;
        QTest::newRow("Quit button") << "button_quit" << int(Qt::Key_Return) << false;
    }

    void enterStartsARun() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(bool, starts);
        const TempDirectory fixtures("tarvimedic-window-fixture-");
        const TempDirectory output("tarvimedic-window-output-");
        const std::string inst = makeInstallation(fixtures.path());
        Window w([&](StartParams& p) {
            p.offlineMode = true;
            p.outputDirectory = output.path();
            p.tarviDirs = std::vector<std::string>{inst};
        });
        // Start is the default button, which is what lets Return or Enter in an entry or a check
        // box trigger it.
        QVERIFY(w.button("button_start")->isDefault());
        w.type("entry_ticket_number", "24680");
        QTest::keyClick(w.widget<QWidget>(focus.toStdString().c_str()), Qt::Key(key));
        // On the focused Quit button, Return presses Quit instead: no run starts, and the loop is
        // asked to end with 0.
        if (!starts) {
            QVERIFY(w.control->threads.empty());
            QCOMPARE(w.host->endedWith, std::vector<int>{0});
            return;
        }
        QCOMPARE(w.control->threads.size(), std::size_t(1));
        // While the run is under way Start is disabled, and Enter starts nothing more.
        QTest::keyClick(w.entry("entry_ticket_number"), Qt::Key_Return);
        QCOMPARE(w.control->threads.size(), std::size_t(1));
        QTRY_VERIFY_WITH_TIMEOUT(w.control->threads.empty(), 300000);
        QCOMPARE(w.outputLines().back(), std::string("Finished"));
        QCOMPARE(test::sortedNames(output.path()).size(), std::size_t(1));
    }

    // Ctrl+C during a run: the finishing step is the worker's last call into the window and
    // ends the event loop with status 1. A Start or a Quit right after it (Quit ends the loop,
    // and leaving the loop destroys the window) finds a worker that needs the window no more;
    // one that still waited for the window would never be joined.
    void ctrlCDuringARun_data() {
        QTest::addColumn<QString>("next");
        QTest::newRow("then Start") << "start";
        QTest::newRow("then Quit") << "quit";
    }

    void ctrlCDuringARun() {
        QFETCH(QString, next);
        const TempDirectory fixtures("tarvimedic-window-fixture-");
        const TempDirectory output("tarvimedic-window-output-");
        const std::string inst = makeInstallation(fixtures.path());
        Window w([&](StartParams& p) {
            p.offlineMode = true;
            p.outputDirectory = output.path();
            p.tarviDirs = std::vector<std::string>{inst};
        });
        w.type("entry_ticket_number", "7777");
        // Ctrl+C arrives while the run's first line is shown.
        auto* box = w.widget<QPlainTextEdit>("textbox_std_output");
        // requestStop(SIGINT) is raised on every change of the output box. The first change is the
        // run's first line, so the interrupt arrives while the worker waits for that line to be
        // shown.
        QObject::connect(box, &QPlainTextEdit::textChanged, box, [] { requestStop(SIGINT); });
        bool nextDone = false;
        // Quit is re-enabled by the run's finishing step, so the follow-up action runs as the next
        // event after that step.
        const OnceEnabled afterFinishing(w.button("button_quit"), [&] {
            if (next == "start") {
                w.button("button_start")->click();
            } else {
                QTest::mouseClick(w.button("button_quit"), Qt::LeftButton);
                // Destroying the controller right after Quit plays the event loop's end, which
                // destroys the window.
                w.control.reset();
            }
            nextDone = true;
        });
        w.button("button_start")->click();
        QTRY_VERIFY_WITH_TIMEOUT(nextDone, 300000);
        // Only the Start branch still has a controller. Its new run sees the interrupt that is
        // still set, ends at once, and reports itself as interrupted.
        if (w.control) {
            // Start began a run, which the standing interrupt ends at once in the same way.
            QTRY_VERIFY_WITH_TIMEOUT(w.control->threads.empty(), 300000);
            QVERIFY(w.control->interrupted());
        }
        // The interrupt flag is process-wide, so it is cleared here; otherwise a later test's runs
        // would end at once.
        clearInterrupt();
        // The interrupted run ends the loop with 1. A second Start is interrupted the same way,
        // adding another 1, while Quit when idle adds 0.
        const std::vector<int> ended =
            next == "start" ? std::vector<int>{1, 1} : std::vector<int>{1, 0};
        QCOMPARE(w.host->endedWith, ended);
        QVERIFY(w.host->boxes.empty());
        QVERIFY(test::sortedNames(output.path()).empty());
    }
};

} // namespace tarvimedic::gui

// QTEST_MAIN creates the application and runs each private slot as a test, feeding every slot the
// rows of its _data slot.
QTEST_MAIN(tarvimedic::gui::TarviMedicWindowTest)
#include "tarvimedicgui_test.moc"
