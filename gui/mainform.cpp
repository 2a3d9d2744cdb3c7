#include "gui/mainform.hpp"

#include "ui_tarvimedic-gui.h"

namespace tarvimedic::gui {

QWidget* createMainForm(QWidget* master) {
    auto* top = new QWidget(master);
    // The generated class only sets up the widgets, which their parents own; it keeps nothing.
    Ui::mainwindow form;
    form.setupUi(top);
    return top;
}

} // namespace tarvimedic::gui
