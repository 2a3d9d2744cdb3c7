/*
 * Runs the docker and tar commands through runProcess for three jobs: finding out whether an
 * engine answers, running any docker command with a failure turned into an exception, and building
 * test images and containers. engineUnavailableReason probes once per process, and requireEngine
 * turns its answer into a skip or a failure. EngineObjects records each image and container only
 * after docker has made it, so its destructor removes just those, containers before images.
 */
#include "support/engine.hpp"

#include "support/files.hpp"
#include "support/process.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace tarvimedic::test {
namespace {

// An unset variable and an empty one both give an empty text.
std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// Strips every trailing \n and \r, not just one: "v\r\n\n" becomes "v".
std::string withoutFinalLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

} // namespace

std::string engineHost() {
    const std::string host = environmentValue("DOCKER_HOST");
    return host.empty() ? "unix:///var/run/docker.sock" : host;
}

const std::string& engineUnavailableReason() {
    // A function-local static, so the probe runs once per process even when several threads ask.
    // docker version asks the server for its version, so it exits non-zero when no engine answers.
    static const std::string reason = []() -> std::string {
        ProcessOptions options;
        options.argv = {"docker", "version", "--format", "{{.Server.Version}}"};
        options.timeout = std::chrono::seconds(30);
        const ProcessResult result = runProcess(options);
        if (result.exitCode == 0) {
            return "";
        }
        // Standard error usually holds the cause; standard output is used only when it is empty.
        return "no Docker Engine answers at " + engineHost() + " (" +
               withoutFinalLineEnd(result.err.empty() ? result.out : result.err) + ")";
    }();
    return reason;
}

void requireEngine() {
    const std::string& reason = engineUnavailableReason();
    if (reason.empty()) {
        return;
    }
    // FAIL() and GTEST_SKIP() return from this function, not from the calling test, which is why
    // TARVIMEDIC_REQUIRE_ENGINE checks the test's state afterwards.
    if (environmentValue("TARVIMEDIC_REQUIRE_ENGINE") == "1") {
        FAIL() << "This test needs a Docker Engine, and TARVIMEDIC_REQUIRE_ENGINE=1: " << reason;
    }
    GTEST_SKIP() << "This test needs a Docker Engine: " << reason;
}

std::string docker(const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& env) {
    ProcessOptions options;
    options.env = env;
    options.argv = {"docker"};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.timeout = std::chrono::seconds(120);
    const ProcessResult result = runProcess(options);
    // The command is rebuilt into the message so that a failing test shows what was run, e.g.
    // "docker create --name x img failed: ...".
    if (result.exitCode != 0) {
        std::string command = "docker";
        for (const std::string& argument : arguments) {
            command += " " + argument;
        }
        throw std::runtime_error(command + " failed: " + result.err + result.out);
    }
    return withoutFinalLineEnd(result.out);
}

// Containers are removed before the images they use, and no exit code is checked.
EngineObjects::~EngineObjects() {
    // Best effort: a removal that fails must not hide the test's own result.
    for (const std::string& container : _containers) {
        ProcessOptions options;
        options.argv = {"docker", "rm", "--force", "--volumes", container};
        runProcess(options);
    }
    for (const std::string& image : _images) {
        ProcessOptions options;
        options.argv = {"docker", "rmi", "--force", image};
        runProcess(options);
    }
}

// The process id separates concurrent test processes and the counter separates calls within one.
// The third call with stem "image" in process 4242 gives "tarvimedic-test-image-4242-3".
std::string EngineObjects::uniqueName(const std::string& stem) {
    return "tarvimedic-test-" + stem + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(++_counter);
}

std::string EngineObjects::importImage(const std::map<std::string, std::string>& files,
                                       const std::map<std::string, std::string>& symlinks) {
    const TempDirectory scratch("tarvimedic-rootfs-");
    const std::string root = scratch.path() + "/root";
    // Always written, so the root directory exists and the archive is not empty even when no files
    // are given.
    writeFile(root + "/etc/hostname", "tarvimedic-test\n");
    for (const auto& [path, content] : files) {
        writeFile(root + "/" + path, content);
    }
    for (const auto& [path, target] : symlinks) {
        // writeFile makes parent directories only for files, so a link needs its directory made
        // here. The target is stored unresolved, so it is read inside the image.
        const std::filesystem::path link = root + "/" + path;
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::create_symlink(target, link);
    }
    const std::string tarFile = scratch.path() + "/rootfs.tar";
    ProcessOptions tar;
    // Packing "." from inside root makes the archive's paths start at the image's root, not at the
    // scratch directory.
    tar.argv = {"tar", "-C", root, "-cf", tarFile, "."};
    const ProcessResult packed = runProcess(tar);
    if (packed.exitCode != 0) {
        throw std::runtime_error("tar failed: " + packed.err);
    }
    const std::string reference = uniqueName("image") + ":latest";
    docker({"import", tarFile, reference});
    // Recorded only after the import succeeded, since docker() throws otherwise.
    _images.push_back(reference);
    return reference;
}

std::string EngineObjects::createContainer(const std::string& image, const std::string& name,
                                           const std::vector<std::string>& mounts,
                                           const std::vector<std::string>& env,
                                           const std::vector<std::string>& labels,
                                           const std::vector<std::string>& command) {
    // docker create takes its options before the image and the command after it, so the order of
    // pushes matters.
    std::vector<std::string> arguments = {"create", "--name", name};
    for (const std::string& label : labels) {
        arguments.push_back("--label");
        arguments.push_back(label);
    }
    for (const std::string& mount : mounts) {
        arguments.push_back("-v");
        arguments.push_back(mount);
    }
    for (const std::string& variable : env) {
        arguments.push_back("-e");
        arguments.push_back(variable);
    }
    arguments.push_back(image);
    // An imported image has no command of its own; the container is never started.
    arguments.insert(arguments.end(), command.begin(), command.end());
    // docker create prints the new container's full id, which docker() returns without its line
    // end.
    const std::string id = docker(arguments);
    _containers.push_back(id);
    return id;
}

} // namespace tarvimedic::test
