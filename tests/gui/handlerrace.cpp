// A deliberate data race in a handler that a worker's call runs on the window's thread, built in
// ThreadSanitizer builds only: the test TsanReportsARaceInAHandler expects the sanitizer's
// report of it, with the window test suppressions in force, so those suppressions cannot hide
// a race of our own handlers. The worker's hand-over itself is ordered and reported as nothing.

#include "gui/threadcaller.hpp"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <thread>

namespace {

// Written by the handler and by a bystander thread, with nothing to order them: the race.
long raced = 0;
// Written by the worker before its call and read by the handler: ordered by the hand-over.
long handedOver = 0;

__attribute__((noinline)) void handlerWritesUnguarded() {
    raced = handedOver + 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    tarvimedic::gui::ThreadCaller window;
    // Nothing orders the bystander's write with what the window's thread does after starting it.
    std::thread bystander([] { raced = 7; });
    std::thread worker;
    QTimer::singleShot(0, &window, [&] {
        worker = std::thread([&window] {
            handedOver = 41;
            window.call(handlerWritesUnguarded);
            window.call([] { QCoreApplication::exit(0); });
        });
    });
    const int status = QCoreApplication::exec();
    worker.join();
    bystander.join();
    std::printf("handler wrote %ld\n", raced);
    return status;
}
