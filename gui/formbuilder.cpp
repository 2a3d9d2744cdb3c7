/*
 * Builds a form once and answers lookups against it: create_object runs the stored definition
 * under master and keeps the top widget, and every later lookup searches that widget's descendants
 * by object name or by the "variable" and "command" dynamic properties. TextVariable and
 * FlagVariable hold the found buttons without owning them, and read or write only their checked
 * state. Calls must come in order: add_from_definition, then create_object, then the lookups and
 * connect_callbacks, each of which throws FormError while no form exists.
 */
#include "gui/formbuilder.hpp"

#include <QAbstractButton>

namespace tarvimedic::gui {

namespace {

// A button without the property gives an invalid QVariant, which converts to an empty string, so
// it matches only an empty name.
std::string propertyText(const QObject* object, const char* name) {
    return object->property(name).toString().toStdString();
}

} // namespace

TextVariable::TextVariable(std::vector<QAbstractButton*> choices)
    : _choices(std::move(choices)) {}

// The first checked button wins, in the order the holders were found.
std::string TextVariable::get() const {
    for (const QAbstractButton* choice : _choices) {
        if (choice->isChecked()) {
            return propertyText(choice, "value");
        }
    }
    return "";
}

void TextVariable::set(const std::string& value) {
    for (QAbstractButton* choice : _choices) {
        // Exclusive buttons refuse to be cleared one by one; lift that while setting.
        const bool exclusive = choice->autoExclusive();
        // For choices valued "a" and "b", set("b") clears "a" and checks "b", each time lifting
        // exclusivity and then restoring it.
        choice->setAutoExclusive(false);
        choice->setChecked(propertyText(choice, "value") == value);
        choice->setAutoExclusive(exclusive);
    }
}

FlagVariable::FlagVariable(QAbstractButton* box)
    : _box(box) {}

bool FlagVariable::get() const {
    return _box->isChecked();
}

void FlagVariable::set(bool value) {
    _box->setChecked(value);
}

void FormBuilder::add_from_definition(FormDefinition definition) {
    _definition = std::move(definition);
}

QWidget* FormBuilder::create_object(const std::string& id, QWidget* master) {
    if (!_definition) {
        throw FormError("No form definition has been added");
    }
    // When the top object has the wrong name, the new widget is deleted so it does not stay inside
    // master, and _top keeps whatever it held before.
    QWidget* top = _definition(master);
    if (top->objectName().toStdString() != id) {
        const std::string found = top->objectName().toStdString();
        delete top;
        throw FormError("The form's top object is \"" + found + "\", not \"" + id + "\"");
    }
    _top = top;
    return top;
}

QObject* FormBuilder::_find(const std::string& id) const {
    if (_top == nullptr) {
        throw FormError("No form has been created");
    }
    const QString name = QString::fromStdString(id);
    // findChild searches only descendants, so the top object itself is compared first; that search
    // is recursive and returns a single match if names repeat.
    if (_top->objectName() == name) {
        return _top;
    }
    QObject* found = _top->findChild<QObject*>(name);
    if (found == nullptr) {
        throw FormError("The form has no object \"" + id + "\"");
    }
    return found;
}

std::vector<QAbstractButton*> FormBuilder::_holdersOf(const std::string& variable) const {
    if (_top == nullptr) {
        throw FormError("No form has been created");
    }
    std::vector<QAbstractButton*> holders;
    for (QAbstractButton* button : _top->findChildren<QAbstractButton*>()) {
        if (propertyText(button, "variable") == variable) {
            holders.push_back(button);
        }
    }
    if (holders.empty()) {
        throw FormError("The form has no variable \"" + variable + "\"");
    }
    return holders;
}

bool FormBuilder::has_variable(const std::string& name) const {
    if (_top == nullptr) {
        throw FormError("No form has been created");
    }
    for (const QAbstractButton* button : _top->findChildren<QAbstractButton*>()) {
        if (propertyText(button, "variable") == name) {
            return true;
        }
    }
    return false;
}

TextVariable FormBuilder::get_text_variable(const std::string& name) const {
    return TextVariable(_holdersOf(name));
}

FlagVariable FormBuilder::get_flag_variable(const std::string& name) const {
    const std::vector<QAbstractButton*> holders = _holdersOf(name);
    // Two holders sharing the name, or a single button that cannot be checked, are refused.
    if (holders.size() != 1 || !holders.front()->isCheckable()) {
        throw FormError("The form variable \"" + name + "\" is not held by one check box");
    }
    return FlagVariable(holders.front());
}

void FormBuilder::connect_callbacks(const Callbacks& callbacks) const {
    if (_top == nullptr) {
        throw FormError("No form has been created");
    }
    for (QAbstractButton* button : _top->findChildren<QAbstractButton*>()) {
        const std::string command = propertyText(button, "command");
        if (command.empty()) {
            continue;
        }
        const auto callback = callbacks.find(command);
        if (callback == callbacks.end()) {
            throw FormError("The form's callback \"" + command + "\" of \"" +
                            button->objectName().toStdString() + "\" is not offered by the window");
        }
        // The button is the connection's context, so the link ends with the button; the callback
        // is copied in, so `callbacks` need not outlive this call, and calling this again adds a
        // second connection.
        QObject::connect(button, &QAbstractButton::clicked, button,
                         [call = callback->second] { call(); });
    }
}

} // namespace tarvimedic::gui
