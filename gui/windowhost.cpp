/*
 * Qt's implementation of WindowHost: each box and the chooser is one of Qt's static modal dialogs,
 * parented to the given widget, with titles and text converted from std::string. Ending the event
 * loop goes to the application's exit.
 */
#include "gui/windowhost.hpp"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace tarvimedic::gui {

void QtWindowHost::showinfo(QWidget& parent, const std::string& title, const std::string& text) {
    QMessageBox::information(&parent, QString::fromStdString(title), QString::fromStdString(text));
}

void QtWindowHost::showerror(QWidget& parent, const std::string& title, const std::string& text) {
    QMessageBox::critical(&parent, QString::fromStdString(title), QString::fromStdString(text));
}

std::optional<std::string> QtWindowHost::askdirectory(QWidget& parent, const std::string& title,
                                                      const std::string& initialdir) {
    const QString chosen = QFileDialog::getExistingDirectory(&parent, QString::fromStdString(title),
                                                             QString::fromStdString(initialdir));
    // The chooser gives an empty string when the user cancels, which becomes none.
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen.toStdString();
}

void QtWindowHost::endEventLoop(int status) {
    // Makes the running event loop return `status` from its exec call.
    QCoreApplication::exit(status);
}

} // namespace tarvimedic::gui
