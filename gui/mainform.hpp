#pragma once
// The main window's form, compiled from tarvimedic-gui.ui by uic when the program is built.

#include <QWidget>

namespace tarvimedic::gui {

// Creates the form's objects inside `master` and returns its top object, "mainwindow".
QWidget* createMainForm(QWidget* master);

} // namespace tarvimedic::gui
