#pragma once
// Helpers for tests that need a real Docker Engine: whether one answers (DOCKER_HOST, default
// unix:///var/run/docker.sock), skipping or failing when none does, and images and containers
// made for one test and removed after it, also when it fails. Images come from `docker import`
// of a small root file system that the test builds; containers are created, never started.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tarvimedic::test {

// The engine address the docker tools use here: DOCKER_HOST, or the default socket.
std::string engineHost();

// Why no engine can be used, or an empty text when one answers. Asked once per process.
const std::string& engineUnavailableReason();

// Does nothing when an engine answers. Otherwise skips the current test with the reason, or
// fails it when the environment holds TARVIMEDIC_REQUIRE_ENGINE=1 (as in CI). Call it from
// SetUp, or use TARVIMEDIC_REQUIRE_ENGINE() in a test body.
void requireEngine();

#define TARVIMEDIC_REQUIRE_ENGINE()                                                                \
    do {                                                                                           \
        ::tarvimedic::test::requireEngine();                                                       \
        if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) {                  \
            return;                                                                                \
        }                                                                                          \
    } while (0)

// Runs `docker` with `arguments` and returns its standard output without the final line end;
// throws std::runtime_error with its standard error when it fails. `env` is added to the
// environment.
std::string docker(const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& env = {});

// The images and containers that one test makes; the destructor removes them all.
class EngineObjects {
public:
    EngineObjects() = default;
    ~EngineObjects();
    EngineObjects(const EngineObjects&) = delete;
    EngineObjects& operator=(const EngineObjects&) = delete;

    // A name no other test process uses: "tarvimedic-test-{stem}-{pid}-{n}".
    std::string uniqueName(const std::string& stem);

    // Imports an image whose root file system holds `files` (path inside it → content) and
    // `symlinks` (path inside it → link target, stored as given) and returns its reference
    // (name:tag).
    std::string importImage(const std::map<std::string, std::string>& files = {},
                            const std::map<std::string, std::string>& symlinks = {});

    // Creates (never starts) a container of `image` named `name`, with `mounts` given to -v
    // ("source:destination"), `env` to -e ("NAME=value") and `labels` to --label ("key=value"),
    // and `command` as its command and arguments, and returns its full id.
    std::string createContainer(const std::string& image, const std::string& name,
                                const std::vector<std::string>& mounts = {},
                                const std::vector<std::string>& env = {},
                                const std::vector<std::string>& labels = {},
                                const std::vector<std::string>& command = {"/bin/sh"});

private:
    std::vector<std::string> _containers;
    std::vector<std::string> _images;
    int _counter = 0;
};

// A fixture for engine-backed tests: skips (or fails in CI) without an engine.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { requireEngine(); }

    EngineObjects engine;
};

} // namespace tarvimedic::test
