// The main window on Qt's offscreen platform, driven through its widgets: construction, the
// handlers, whole offline runs on the worker thread against fixture installations, and forms
// that lack what the controller needs. Message boxes, the directory chooser and the end of the
// event loop go to a recording host that answers them at once.

#include "gui/tarvimedicgui.hpp"
#include "support/files.hpp"
#include "tarvimedic/pipeline/tarvimedic.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <QAbstractButton>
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

struct Box {
    std::string kind; // "info" or "error"
    std::string title;
    std::string text;
};

// Answers every box at once and records it; `onBox` runs while the box would be open, that
// is while a worker that raised it is still waiting.
class RecordingHost : public WindowHost {
public:
    void showinfo(QWidget&, const std::string& title, const std::string& text) override {
        _show({"info", title, text});
    }
    void showerror(QWidget&, const std::string& title, const std::string& text) override {
        _show({"error", title, text});
    }
    std::optional<std::string> askdirectory(QWidget&, const std::string& title,
                                            const std::string& initialdir) override {
        chooserAsked.push_back(title + " @ " + initialdir);
        return chooserAnswer;
    }
    void endEventLoop(int status) override { endedWith.push_back(status); }

    std::vector<Box> boxes;
    std::function<void(const Box&)> onBox;
    std::vector<std::string> chooserAsked;
    std::optional<std::string> chooserAnswer;
    std::vector<int> endedWith;

private:
    void _show(const Box& box) {
        boxes.push_back(box);
        if (onBox) {
            onBox(box);
        }
    }
};

// One window over its own start parameters, with the form and icon of the source tree.
struct Window {
    explicit Window(const std::function<void(StartParams&)>& prepare = {}) {
        if (prepare) {
            prepare(params);
        }
        control = std::make_unique<TarviMedicWindowControl>(master, params, host,
                                                            std::string(TARVIMEDIC_SOURCE_DIR));
        master.show();
    }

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

    std::vector<std::string> outputLines() {
        std::vector<std::string> lines;
        std::istringstream text(
            widget<QPlainTextEdit>("textbox_std_output")->toPlainText().toStdString());
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        return lines;
    }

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

    QAction* menuItem(const char* text) {
        for (QAction* action : control->filemenu->actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        qFatal("no menu item %s", text);
    }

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
        const std::size_t before = host->endedWith.size();
        QTest::mouseClick(button("button_quit"), Qt::LeftButton);
        menuItem("Quit")->trigger();
        const bool closed = master.close();
        return !closed && master.isVisible() && host->endedWith.size() == before;
    }

    StartParams params;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    RootWindow master;
    std::unique_ptr<TarviMedicWindowControl> control;
};

// An installation whose services configuration names its log directory.
std::string makeInstallation(const std::string& root) {
    const std::string inst = root + "/tarvi";
    test::writeFile(inst + "/tarvi-services-config.yml",
                    "logging.directory: " + inst + "/var/log\n");
    test::writeFile(inst + "/var/log/server.log", "line\n");
    return inst;
}

std::vector<std::string> offlineRunLines(const std::string& ticket) {
    return {"Running in offline mode. No data will be sent to Brenmoor.",
            "Collecting data. This may take several minutes...",
            "Compressing data...",
            "Send data procedure not enabled in offline mode.",
            "Please upload file to: " + URL_BASE + "?ticketNumber=" + ticket,
            "Finished"};
}

const std::string START_LINE = "Click \"Start\" to begin.";

// Clicks Start the way a user does and waits until the run's finishing step has run.
void runToTheEnd(Window& w) {
    w.button("button_start")->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.control->threads.empty(), 300000);
}

} // namespace

class TarviMedicWindowTest : public QObject {
    Q_OBJECT

private slots:
    void constructionWithoutLocations() {
        Window w;
        QCOMPARE(w.master.windowTitle(), QString("TarviMedic Support Utility"));
        QVERIFY(!w.master.windowIcon().isNull());
        QCOMPARE(w.master.minimumSize(), w.master.maximumSize());
        QCOMPARE(w.entry("entry_install_path")->text(), QString("/usr/share/tarvi"));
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
        QCOMPARE(w.entry("entry_install_path")->text(), QString("/nonexistent/first"));
        QVERIFY(w.entry("entry_install_path")->isEnabled());
        QVERIFY(w.button("button_browse")->isEnabled());
        QVERIFY(!w.checkbox("checkbox_find_install_path_automatically")->isChecked());

        // Start sends only the entry's text; it names nothing, so the run ends in an error box.
        w.type("entry_ticket_number", "1234");
        runToTheEnd(w);
        QCOMPARE(w.params.tarviDirs, Locations(std::vector<std::string>{"/nonexistent/first"}));
        QCOMPARE(w.params.autoSearch, false);
        QCOMPARE(w.host->boxes.size(), std::size_t(1));
        QCOMPARE(w.host->boxes[0].text,
                 std::string("The directory path \"/nonexistent/first\" does not exist!"));
    }

    void configuredTicket_data() {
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
                p.ticketNumber = Json::parse(ticketJson.toStdString());
            }
        });
        QCOMPARE(w.entry("entry_ticket_number")->text(), shown);
        QCOMPARE(w.entry("entry_ticket_number")->isEnabled(), !locked);
        QCOMPARE(w.checkbox("checkbox_create_new_ticket")->isEnabled(), !locked);
    }

    void configuredTicketIsValidatedAtEveryStart() {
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
        w.tick("radiobutton_docker_installation");
        QCOMPARE(w.label("label_install_path")->text(), QString("Tarvion container name:"));
        QVERIFY(!w.button("button_browse")->isEnabled());
        QVERIFY(w.entry("entry_install_path")->isEnabled());
        QVERIFY(!w.checkbox("checkbox_find_install_path_automatically")->isEnabled());
        QVERIFY(!w.checkbox("checkbox_find_install_path_automatically")->isChecked());

        w.tick("radiobutton_local_installation");
        QCOMPARE(w.label("label_install_path")->text(), QString("Tarvion install directory:"));
        QVERIFY(w.button("button_browse")->isEnabled());
        QVERIFY(w.checkbox("checkbox_find_install_path_automatically")->isEnabled());
        // The search stays cleared and the entry usable.
        QVERIFY(!w.checkbox("checkbox_find_install_path_automatically")->isChecked());
        QVERIFY(w.entry("entry_install_path")->isEnabled());

        w.tick("checkbox_find_install_path_automatically");
        QVERIFY(!w.entry("entry_install_path")->isEnabled());
        QVERIFY(!w.button("button_browse")->isEnabled());
        w.tick("checkbox_find_install_path_automatically");
        QVERIFY(w.entry("entry_install_path")->isEnabled());
        QVERIFY(w.button("button_browse")->isEnabled());
    }

    void createNewTicket() {
        Window w;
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
        QVERIFY(w.control->threads.empty());
        // Nothing changed: Browse stays off because the search is ticked.
        QVERIFY(!w.button("button_browse")->isEnabled());
        QVERIFY(w.button("button_start")->isEnabled());
        QVERIFY(w.button("button_quit")->isEnabled());
        QVERIFY(w.master.cursor().shape() != Qt::WaitCursor);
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
        w.type("entry_ticket_number", "  123456 ");
        w.tick("checkbox_find_install_path_automatically");
        w.type("entry_install_path", " " + inst + " ");
        QVERIFY(!w.checkbox("checkbox_find_install_path_automatically")->isChecked());

        bool boxSeenDuringRun = false;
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
        QCOMPARE(w.params.ticketNumber, std::optional<Json>(Json("123456")));
        QCOMPARE(w.params.tarviDirs, Locations(std::vector<std::string>{inst}));
        QCOMPARE(w.params.autoSearch, false);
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
            ignoredDuringRun = w.control->threads.size() == 1 && w.quitAttemptsIgnored();
        };
        runToTheEnd(w);
        QVERIFY(ignoredDuringRun);
        QCOMPARE(w.host->boxes.size(), std::size_t(1));
        QCOMPARE(w.host->boxes[0].kind, std::string("error"));
        QCOMPARE(w.host->boxes[0].title, std::string("Error!"));
        QCOMPARE(w.host->boxes[0].text, "The directory path \"" + missing + "\" does not exist!");
        QCOMPARE(w.outputLines(), std::vector<std::string>{START_LINE});
        QVERIFY(w.buttonsEnabled());
        QVERIFY(w.host->endedWith.empty());
    }

    void twoRunsOneAfterTheOther() {
        const TempDirectory fixtures("tarvimedic-window-fixture-");
        const TempDirectory output("tarvimedic-window-output-");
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
        QTest::mouseClick(w.button("button_clear"), Qt::LeftButton);

        w.type("entry_ticket_number", "2222");
        w.type("entry_install_path", second);
        runToTheEnd(w);
        QCOMPARE(w.params.tarviDirs, Locations(std::vector<std::string>{second}));
        QCOMPARE(w.outputLines(), offlineRunLines("2222"));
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
        QVERIFY(PROGRAM_NOTICE.starts_with("TarviMedic Support Utility,"));
    }

    void browse() {
        Window w([](StartParams& p) { p.tarviDirs = std::vector<std::string>{"/srv/old"}; });
        w.host->chooserAnswer = "/srv/chosen";
        QTest::mouseClick(w.button("button_browse"), Qt::LeftButton);
        QCOMPARE(w.entry("entry_install_path")->text(), QString("/srv/chosen"));
        w.host->chooserAnswer.reset();
        QTest::mouseClick(w.button("button_browse"), Qt::LeftButton);
        QCOMPARE(w.entry("entry_install_path")->text(), QString("/srv/chosen"));
        QCOMPARE(w.host->chooserAsked, std::vector<std::string>(2, "Select install location @ /"));
    }

    void startWithTheContainerTypeStillShowsLocal() {
        Window w([](StartParams& p) { p.targetInstallationType = "docker"; });
        QVERIFY(w.widget<QRadioButton>("radiobutton_local_installation")->isChecked());
        QVERIFY(!w.widget<QRadioButton>("radiobutton_docker_installation")->isChecked());
    }

    void brokenForm_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing object") << "name=\"button_quit\""
                                        << "name=\"button_exit\""
                                        << "The form has no object \"button_quit\"";
        QTest::newRow("object of another kind")
            << "<widget class=\"QLabel\" name=\"label_install_path\">"
            << "<widget class=\"QLineEdit\" name=\"label_install_path\">"
            << "Form object \"label_install_path\" is a QLineEdit, not a QLabel";
        QTest::newRow("missing variable")
            << "<string>find_install_path_automatically</string>"
            << "<string>other</string>"
            << "The form has no variable \"find_install_path_automatically\"";
        QTest::newRow("unknown callback")
            << "<string>on_start_clicked</string>"
            << "<string>on_begin_clicked</string>"
            << "The form's callback \"on_begin_clicked\" of \"button_start\" is not offered by "
               "the window";
        QTest::newRow("other top object")
            << "name=\"mainwindow\""
            << "name=\"topwindow\""
            << "The form's top object is \"topwindow\", not \"mainwindow\"";
    }

    void brokenForm() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, message);
        const TempDirectory root("tarvimedic-window-form-");
        stdfs::create_directories(root.path() + "/gui");
        stdfs::copy_file(TARVIMEDIC_SOURCE_DIR "/gui/tv-icon-multiple.ico",
                         root.path() + "/gui/tv-icon-multiple.ico");
        std::string form = test::readFile(TARVIMEDIC_SOURCE_DIR "/gui/tarvimedic-gui.ui");
        const std::string needle = from.toStdString();
        QVERIFY(form.find(needle) != std::string::npos);
        form.replace(form.find(needle), needle.size(), to.toStdString());
        test::writeFile(root.path() + "/gui/tarvimedic-gui.ui", form);

        StartParams params;
        RootWindow master;
        try {
            TarviMedicWindowControl control(master, params, std::make_shared<RecordingHost>(),
                                            root.path());
            QFAIL("the form was accepted");
        } catch (const FormError& e) {
            QCOMPARE(QString(e.what()), message);
        }
    }

    void missingResources_data() {
        QTest::addColumn<QString>("missing");
        QTest::newRow("form") << "tarvimedic-gui.ui";
        QTest::newRow("icon") << "tv-icon-multiple.ico";
    }

    void missingResources() {
        QFETCH(QString, missing);
        const TempDirectory root("tarvimedic-window-form-");
        stdfs::create_directories(root.path() + "/gui");
        for (const char* name : {"tarvimedic-gui.ui", "tv-icon-multiple.ico"}) {
            if (missing != name) {
                stdfs::copy_file(std::string(TARVIMEDIC_SOURCE_DIR "/gui/") + name,
                                 root.path() + "/gui/" + name);
            }
        }
        StartParams params;
        RootWindow master;
        try {
            TarviMedicWindowControl control(master, params, std::make_shared<RecordingHost>(),
                                            root.path());
            QFAIL("the window was built");
        } catch (const FormError& e) {
            QVERIFY2(
                QString(e.what()).contains(QString::fromStdString(root.path() + "/gui/") + missing),
                e.what());
        }
    }
};

} // namespace tarvimedic::gui

QTEST_MAIN(tarvimedic::gui::TarviMedicWindowTest)
#include "tarvimedicgui_test.moc"
