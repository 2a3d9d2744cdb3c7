#pragma once
// Calls carried over from other threads to the thread of one QObject, each waited for: how the
// worker of a run calls into the window. The hand-over is ordered by a std::mutex and a
// condition variable, which ThreadSanitizer sees, instead of the semaphore of Qt's blocking
// queued call, which it cannot see in a Qt that was not built with it; so a data race between
// a carried-over call and any other thread is reported, not hidden by a suppression.

#include <QObject>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace tarvimedic::gui {

class ThreadCaller : public QObject {
public:
    // Runs `call` on the thread of this object as an event of that thread's event loop and
    // returns once it has run; an error it raises is raised here again. On that thread itself,
    // runs `call` at once.
    void call(const std::function<void()>& call);

protected:
    bool event(QEvent* event) override;

private:
    struct Pending {
        const std::function<void()>* call = nullptr;
        std::exception_ptr failure;
        bool done = false;
    };

    void _runPending(std::unique_lock<std::mutex>& lock);

    std::mutex _mutex;
    std::condition_variable _done;
    std::deque<Pending*> _pending;
};

} // namespace tarvimedic::gui
