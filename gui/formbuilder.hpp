#pragma once
// The form builder: creates a form, a Qt Designer form (.ui) that uic compiled at build time,
// and hands out its objects by id, its variables by name and its callbacks by name. A form ties
// controls to the controller with three dynamic properties: "variable" (the form variable a
// control holds), "value" (on radio buttons, the text the button stands for) and "command"
// (the method a click calls).

#include <QWidget>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

class QAbstractButton;

namespace tarvimedic::gui {

// The form cannot be read, lacks an object, variable or callback, or offers one of another kind.
class FormError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text variable held by radio buttons: its value is the "value" of the checked button.
class TextVariable {
public:
    explicit TextVariable(std::vector<QAbstractButton*> choices);
    // The checked button's value; empty when none is checked.
    std::string get() const;
    // Checks the button that stands for `value` (no click, so no callback runs); a value that no
    // button stands for leaves every button cleared.
    void set(const std::string& value);

private:
    std::vector<QAbstractButton*> _choices;
};

// A true/false variable held by one check box: its checked state.
class FlagVariable {
public:
    explicit FlagVariable(QAbstractButton* box);
    bool get() const;
    // Sets the checked state without a click, so no callback runs.
    void set(bool value);
    // The check box that holds the variable.
    QAbstractButton* holder() const { return _box; }

private:
    QAbstractButton* _box;
};

// A form definition: creates the form's objects inside `master` and returns its top object, as
// the setupUi of the class that uic generates from a .ui file does.
using FormDefinition = std::function<QWidget*(QWidget* master)>;

class FormBuilder {
public:
    using Callbacks = std::map<std::string, std::function<void()>>;

    // Takes the form definition that create_object creates.
    void add_from_definition(FormDefinition definition);

    // Creates the form's top object, which must have the id `id`, inside `master`.
    QWidget* create_object(const std::string& id, QWidget* master);

    // The created form's object `id` of kind T; FormError when it is missing or of another kind.
    template <class T> T* get_object(const std::string& id) const {
        QObject* found = _find(id);
        T* object = qobject_cast<T*>(found);
        if (object == nullptr) {
            throw FormError("Form object \"" + id + "\" is a " + found->metaObject()->className() +
                            ", not a " + T::staticMetaObject.className());
        }
        return object;
    }

    // Whether some control of the created form holds the variable `name`.
    bool has_variable(const std::string& name) const;
    TextVariable get_text_variable(const std::string& name) const;
    FlagVariable get_flag_variable(const std::string& name) const;

    // Connects the click of every control that names a "command" to the callback of that name;
    // FormError naming the first command that `callbacks` does not offer.
    void connect_callbacks(const Callbacks& callbacks) const;

private:
    QObject* _find(const std::string& id) const;
    std::vector<QAbstractButton*> _holdersOf(const std::string& variable) const;

    FormDefinition _definition;
    QWidget* _top = nullptr;
};

} // namespace tarvimedic::gui
