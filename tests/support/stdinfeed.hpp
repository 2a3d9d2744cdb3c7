#pragma once
// Replaces the process's standard input with given text for the lifetime of the object, so
// that console reads can be tested in-process.

#include <string>

namespace tarvimedic::test {

class StdinFeed {
public:
    explicit StdinFeed(const std::string& text);
    ~StdinFeed();
    StdinFeed(const StdinFeed&) = delete;
    StdinFeed& operator=(const StdinFeed&) = delete;

private:
    int _savedStdin;
};

} // namespace tarvimedic::test
