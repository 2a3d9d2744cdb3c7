#pragma once
// What the window asks of the user and of the application: modal message boxes, the directory
// chooser and the end of the event loop. The controller owns one; tests give their own to answer
// the boxes and to see the window ask to quit.

#include <optional>
#include <string>

class QWidget;

namespace tarvimedic::gui {

class WindowHost {
public:
    virtual ~WindowHost() = default;

    // A modal information box; returns once the user has closed it.
    virtual void showinfo(QWidget& parent, const std::string& title, const std::string& text) = 0;
    // A modal error box; returns once the user has closed it.
    virtual void showerror(QWidget& parent, const std::string& title, const std::string& text) = 0;
    // A modal directory chooser titled `title` that starts at `initialdir`: the chosen directory
    // as the chooser gives it, or none when the user cancels.
    virtual std::optional<std::string> askdirectory(QWidget& parent, const std::string& title,
                                                    const std::string& initialdir) = 0;
    // Ends the window's event loop with `status`.
    virtual void endEventLoop(int status) = 0;
};

// Qt's own modal boxes and chooser, and the application's event loop.
class QtWindowHost : public WindowHost {
public:
    void showinfo(QWidget& parent, const std::string& title, const std::string& text) override;
    void showerror(QWidget& parent, const std::string& title, const std::string& text) override;
    std::optional<std::string> askdirectory(QWidget& parent, const std::string& title,
                                            const std::string& initialdir) override;
    void endEventLoop(int status) override;
};

} // namespace tarvimedic::gui
