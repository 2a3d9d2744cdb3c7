#include "gui/threadcaller.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace tarvimedic::gui {

namespace {

QEvent::Type callEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace

void ThreadCaller::call(const std::function<void()>& call) {
    if (QThread::currentThread() == thread()) {
        call();
        return;
    }
    Pending pending;
    pending.call = &call;
    // Allocated before the lock is released, so that the event is ordered before the other
    // thread reads it.
    auto* wakeUp = new QEvent(callEventType());
    {
        const std::lock_guard lock(_mutex);
        _pending.push_back(&pending);
    }
    QCoreApplication::postEvent(this, wakeUp);
    std::unique_lock lock(_mutex);
    _done.wait(lock, [&pending] { return pending.done; });
    if (pending.failure) {
        std::rethrow_exception(pending.failure);
    }
}

bool ThreadCaller::event(QEvent* event) {
    // Taken before the event is read: what the posting thread wrote before it released the
    // lock, the event included, is then ordered before everything below.
    std::unique_lock lock(_mutex);
    if (event->type() != callEventType()) {
        lock.unlock();
        return QObject::event(event);
    }
    _runPending(lock);
    return true;
}

void ThreadCaller::_runPending(std::unique_lock<std::mutex>& lock) {
    while (!_pending.empty()) {
        Pending* pending = _pending.front();
        _pending.pop_front();
        lock.unlock();
        try {
            (*pending->call)();
        } catch (...) {
            pending->failure = std::current_exception(); // raised again on the calling thread
        }
        lock.lock();
        pending->done = true;
        _done.notify_all();
    }
}

} // namespace tarvimedic::gui
