// Windows only (under Wine): the Docker client and the container collector over the engine's
// named pipe, against a stand-in engine on a pipe of the test's own with canned Engine API
// answers: length-delimited and chunked JSON, a chunked tar stream of several MiB, a 404 for an
// unknown container, an engine that stops mid-answer, and a pipe whose one instance is busy;
// Ctrl+C while the client waits for a free instance or for the engine's answer.

#include "support/files.hpp"
#include "support/pipeserver.hpp"
#include "support/scopedenvironment.hpp"
#include "tarvimedic/core/filesystem.hpp"
#include "tarvimedic/install/tarvicollectordock.hpp"
#include "tarvimedic/net/dockerclient.hpp"
#include "tarvimedic/pipeline/dockeraccess.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/tempdirectory.hpp"
#include "tarvimedic/util/win32api.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <psapi.h>
#include <windows.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace tarvimedic {
namespace {

using test::chunkedAnswer;
using test::lengthAnswer;
using test::PipeServer;
using test::PipeServerOptions;
using testing::HasSubstr;
using testing::StartsWith;

using Answers = std::map<std::string, std::string>;

const std::string INSPECT = "/v1.41/containers/web1/json";
const std::string ARCHIVE = "/v1.41/containers/web1/archive?path=%2F%2Fusr%2F%2Fshare%2F%2Ftarvi";

// A tar archive (libarchive, ustar) holding `files` (name → content).
std::string tarOf(const std::map<std::string, std::string>& files) {
    std::string tar;
    struct Writer {
        static la_ssize_t write(archive*, void* data, const void* buffer, size_t size) {
            static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), size);
            return static_cast<la_ssize_t>(size);
        }
    };
    const std::unique_ptr<archive, decltype(&archive_write_free)> out(archive_write_new(),
                                                                      &archive_write_free);
    archive_write_set_format_ustar(out.get());
    archive_write_open(out.get(), &tar, nullptr, &Writer::write, nullptr);
    for (const auto& [name, content] : files) {
        const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(
            archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname(entry.get(), name.c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(content.size()));
        archive_write_header(out.get(), entry.get());
        archive_write_data(out.get(), content.data(), content.size());
    }
    archive_write_close(out.get());
    return tar;
}

// Several MiB of bytes of every value, the same each time.
std::string bigContent() {
    return test::noise(6 << 20, 99);
}

std::string document(const std::string& configDir, const std::string& logsDir) {
    // The collector reads Mounts; the rest stands for the engine's many other members.
    const Json doc = {{"Id", "0123456789ab"},
                      {"Created", "2024-03-05T14:07:09Z"},
                      {"Name", "/web1"},
                      {"Mounts",
                       {{{"Source", configDir}, {"Destination", "/config"}},
                        {{"Source", logsDir}, {"Destination", "/logs"}}}},
                      {"Config", {{"Env", {"PATH=/usr/bin"}}}}};
    return doc.dump();
}

// The process's private memory now (its commit charge).
std::size_t privateBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PagefileUsage;
}

// Ctrl+C as Windows delivers it to the program: the console's handler records the stop with
// SIGINT's number (interrupt-win32). Cleared before and after, so that no other test sees it.
class CtrlCScope {
public:
    CtrlCScope() { clearInterrupt(); }
    ~CtrlCScope() { clearInterrupt(); }
    CtrlCScope(const CtrlCScope&) = delete;
    CtrlCScope& operator=(const CtrlCScope&) = delete;

    static void press() { requestStop(SIGINT); }
};

using WaitNamedPipeFunction = BOOL(WINAPI*)(LPCWSTR, DWORD);
// This executable's import slot of WaitNamedPipeW, through which the code under test calls it.
extern "C" WaitNamedPipeFunction waitNamedPipeSlot __asm__("__imp_WaitNamedPipeW");

// Makes the client's wait for a free instance of a pipe an event: while the hook lives, every
// call of WaitNamedPipeW in this executable first calls `onWait`, then waits as asked.
class WaitNamedPipeHook {
public:
    explicit WaitNamedPipeHook(std::function<void()> onWait) {
        onWait_ = std::move(onWait);
        original_ = swapSlot(&waitObserved);
    }
    ~WaitNamedPipeHook() {
        swapSlot(original_);
        onWait_ = nullptr;
    }
    WaitNamedPipeHook(const WaitNamedPipeHook&) = delete;
    WaitNamedPipeHook& operator=(const WaitNamedPipeHook&) = delete;

private:
    static BOOL WINAPI waitObserved(LPCWSTR name, DWORD timeout) {
        onWait_();
        return original_(name, timeout);
    }

    static WaitNamedPipeFunction swapSlot(WaitNamedPipeFunction replacement) {
        DWORD protection = 0;
        VirtualProtect(static_cast<void*>(&waitNamedPipeSlot), sizeof waitNamedPipeSlot,
                       PAGE_READWRITE, &protection);
        const WaitNamedPipeFunction previous = std::exchange(waitNamedPipeSlot, replacement);
        VirtualProtect(static_cast<void*>(&waitNamedPipeSlot), sizeof waitNamedPipeSlot, protection,
                       &protection);
        return previous;
    }

    static inline std::function<void()> onWait_;
    static inline WaitNamedPipeFunction original_ = nullptr;
};

class PipeEngineTest : public testing::Test {
protected:
    // A client of the stand-in engine, as DOCKER_HOST names it.
    DockerClient client(const PipeServer& server) {
        const test::ScopedEnvironment env({{"DOCKER_HOST", server.host()},
                                           {"DOCKER_CONTEXT", std::nullopt},
                                           {"DOCKER_TLS_VERIFY", std::nullopt},
                                           {"DOCKER_API_VERSION", std::nullopt}});
        return DockerClient::fromEnvironment();
    }

    TempDirectory scratch{"tarvimedic-pipe-"};
};

TEST_F(PipeEngineTest, InspectsOverThePipeWhetherLengthDelimitedOrChunked) {
    const std::string body = document("C:\\srv\\web1\\config", "C:\\srv\\web1\\logs");
    for (const std::string& answer : {lengthAnswer("200 OK", "application/json", body),
                                      chunkedAnswer("200 OK", "application/json", body, 7)}) {
        PipeServer server(Answers{{INSPECT, answer}});
        const Json got = client(server).inspectContainer("web1");
        EXPECT_EQ(got.dump(), body); // member order kept
        ASSERT_EQ(server.requests().size(), 1U);
        EXPECT_EQ(server.requests()[0], "GET " + INSPECT + " HTTP/1.1");
    }
}

TEST_F(PipeEngineTest, AnUnknownContainerIsNotFound) {
    PipeServer server(Answers{});
    try {
        client(server).inspectContainer("web9");
        FAIL() << "no error";
    } catch (const ContainerNotFoundError& e) {
        EXPECT_THAT(e.what(), StartsWith("No such container: "));
    }
    const test::ScopedEnvironment env("DOCKER_HOST", server.host());
    EXPECT_FALSE(DockerContainerAccess().inspect("web9").has_value());
}

TEST_F(PipeEngineTest, StreamsSeveralMiBOfTarIntoAFileWithFlatMemory) {
    const std::string content = bigContent();
    const std::string tar = tarOf({{"tarvi/big.bin", content}, {"tarvi/version.txt", "2.3\n"}});
    PipeServer server(Answers{{ARCHIVE, chunkedAnswer("200 OK", "application/x-tar", tar, 32771)}});
    const std::string file = scratch.path() + "\\copy.tar";

    const DockerClient engine = client(server);
    engine.archiveToFile("web1", "//usr//share//tarvi", file);
    EXPECT_TRUE(test::readFile(file) == tar) << "the file differs from the stream";

    // The process's private memory while the stream passes through a sink that keeps nothing:
    // it must not grow by anything like the stream's size.
    const std::size_t start = privateBytes();
    std::size_t most = start;
    std::size_t received = 0;
    engine.getArchive("web1", "//usr//share//tarvi", [&](std::string_view chunk) {
        received += chunk.size();
        most = std::max(most, privateBytes());
    });
    EXPECT_EQ(received, tar.size());
    const double grownMiB = static_cast<double>(most - start) / (1 << 20);
    std::printf("tar stream of %.1f MiB over the pipe: private memory grew by %.2f MiB at most\n",
                static_cast<double>(tar.size()) / (1 << 20), grownMiB);
    EXPECT_LT(grownMiB, static_cast<double>(tar.size()) / (1 << 20) / 2);
}

TEST_F(PipeEngineTest, AnEngineThatStopsMidAnswerIsAnError) {
    const std::string whole = chunkedAnswer("200 OK", "application/x-tar", bigContent(), 65536);
    PipeServer server(Answers{{ARCHIVE, whole.substr(0, whole.size() / 2)},
                              {INSPECT, "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"Id\""}});
    const DockerClient engine = client(server);
    try {
        engine.archiveToFile("web1", "//usr//share//tarvi", scratch.path() + "\\cut.tar");
        FAIL() << "no error";
    } catch (const DockerError& e) {
        EXPECT_THAT(e.what(), HasSubstr("The request to the Docker Engine at " + server.host() +
                                        " (DOCKER_HOST) failed: The connection closed before "
                                        "the answer was complete"));
    }
    EXPECT_THROW(engine.inspectContainer("web1"), DockerError);
}

TEST_F(PipeEngineTest, APipeWhoseInstancesAreBusyIsWaitedFor) {
    const std::string body = document("C:\\c", "C:\\l");
    PipeServer server(Answers{{INSPECT, lengthAnswer("200 OK", "application/json", body)}});
    // Another client holds the pipe's one instance; it lets go after a while.
    HANDLE holder = CreateFileW(win32::toWide(server.path()).c_str(), GENERIC_READ | GENERIC_WRITE,
                                0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    std::thread release([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        CloseHandle(holder);
    });
    const Json got = client(server).inspectContainer("web1");
    release.join();
    EXPECT_EQ(got.dump(), body);
}

// Ctrl+C comes the moment the client starts waiting for a free instance, and every instance
// stays busy: the request ends with Interrupted, not with the time limit's error.
TEST_F(PipeEngineTest, CtrlCWhileEveryInstanceIsBusyEndsTheWaitWithInterrupted) {
    PipeServerOptions options;
    options.holdEveryInstance = true;
    PipeServer server(
        Answers{{INSPECT, lengthAnswer("200 OK", "application/json", document("C:\\c", "C:\\l"))}},
        options);
    const CtrlCScope ctrlC;
    int waits = 0;
    const WaitNamedPipeHook hook([&waits] {
        if (++waits == 1) {
            CtrlCScope::press();
        }
    });
    EXPECT_THROW(client(server).inspectContainer("web1"), Interrupted);
    // The path under test: the client was waiting for an instance when Ctrl+C came.
    EXPECT_GE(waits, 1);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(stopSignal(), SIGINT);
}

// Ctrl+C comes the moment the engine has the request, and the engine stays silent: the client
// lets go while it waits for the answer, with Interrupted. (One that missed Ctrl+C would hold on
// until the engine answered after all, 20 seconds later.)
TEST_F(PipeEngineTest, CtrlCWhileTheEngineIsSilentEndsTheRequestWithInterrupted) {
    const CtrlCScope ctrlC;
    PipeServerOptions options;
    options.silence = std::chrono::seconds(20);
    options.onRequest = [](const std::string&) { CtrlCScope::press(); };
    PipeServer server(Answers{{INSPECT, lengthAnswer("200 OK", "application/json", "{}")}},
                      options);
    EXPECT_THROW(client(server).inspectContainer("web1"), Interrupted);
    server.waitUntilHandled(1);
    EXPECT_EQ(server.requests(), std::vector<std::string>{"GET " + INSPECT + " HTTP/1.1"});
    EXPECT_EQ(server.leftWhileSilent(), 1);
}

// Ctrl+C comes the moment the engine has the request for the archive, and its answer then
// streams without a pause, several MiB: the client stops reading with Interrupted instead of
// taking in the whole archive.
TEST_F(PipeEngineTest, CtrlCWhileTheArchiveStreamsEndsTheRequestWithInterrupted) {
    const CtrlCScope ctrlC;
    PipeServerOptions options;
    options.onRequest = [](const std::string&) { CtrlCScope::press(); };
    const std::string tar = tarOf({{"tarvi/big.bin", bigContent()}});
    PipeServer server(Answers{{ARCHIVE, chunkedAnswer("200 OK", "application/x-tar", tar, 65536)}},
                      options);
    std::size_t received = 0;
    EXPECT_THROW(
        client(server).getArchive("web1", "//usr//share//tarvi",
                                  [&](std::string_view chunk) { received += chunk.size(); }),
        Interrupted);
    EXPECT_LT(received, tar.size());
    EXPECT_EQ(server.requests().size(), 1U);
}

TEST_F(PipeEngineTest, APipeThatDoesNotExistCannotBeConnectedTo) {
    const std::string host =
        "npipe:////./pipe/tarvimedic-none-" + std::to_string(GetCurrentProcessId());
    const test::ScopedEnvironment env("DOCKER_HOST", host);
    try {
        DockerClient::fromEnvironment().inspectContainer("web1");
        FAIL() << "no error";
    } catch (const DockerError& e) {
        EXPECT_THAT(e.what(), StartsWith("Cannot connect to the Docker Engine at " + host +
                                         " (DOCKER_HOST): "));
        EXPECT_THAT(e.what(), HasSubstr("Is the Docker daemon running?"));
    }
}

// The container collector over the pipe, as it runs over a Unix socket on Linux: the inspect
// document's mounts name host directories, the installation directory comes as a tar stream.
TEST_F(PipeEngineTest, TheContainerCollectorGathersAContainerOverThePipe) {
    const std::string config = scratch.path() + "\\host\\config";
    const std::string logs = scratch.path() + "\\host\\logs";
    test::writeFile(config + "\\tarvi-services-config.yml", "logging.directory: /logs\n");
    test::writeFile(logs + "\\server.log", "started\n");
    const std::string tar = tarOf({{"tarvi/version.txt", "2.3 over the pipe\n"},
                                   {"tarvi/svx/wcs.nix.yml", "logs.path: /logs\n"},
                                   {"tarvi/bin/tarvion", "#!/bin/sh\n"}});
    PipeServer server(
        Answers{{INSPECT, chunkedAnswer("200 OK", "application/json", document(config, logs), 100)},
                {ARCHIVE, chunkedAnswer("200 OK", "application/x-tar", tar, 1000)}});
    const test::ScopedEnvironment env("DOCKER_HOST", server.host());
    auto io = std::make_shared<IOManager>();
    std::vector<std::string> lines;
    io->output = [&](const std::string& line) { lines.push_back(line); };
    const TempDirectory runScratch("tarvimedic-pipescratch-");
    TarviCollectorDock collector(runScratch.path(), std::make_shared<FileSystem>(), nullptr, io,
                                 std::make_shared<DockerContainerAccess>());

    const CollectedItems items = collector.collect(std::vector<std::string>{"web1", "web9"});

    EXPECT_THAT(
        lines, testing::ElementsAre("No container named web9 found, looking for other containers"));
    ASSERT_EQ(items.size(), 4U);
    EXPECT_EQ(items[0].first, "files/collectibles/web1");
    std::vector<std::string> names;
    for (const Json& path : items[0].second) {
        names.push_back(std::filesystem::path(path.get<std::string>()).filename().string());
        EXPECT_EQ(path.get<std::string>().rfind(runScratch.path(), 0), 0U);
    }
    EXPECT_THAT(names, testing::UnorderedElementsAre("version.txt", "wcs.nix.yml"));
    EXPECT_EQ(items[1].first, "container");
    EXPECT_EQ(items[1].second.at(0).at(1).at("Name"), "/web1");
    EXPECT_EQ(items[2].second, Json::array({config + "\\tarvi-services-config.yml"}));
    EXPECT_EQ(items[3].second, Json::array({logs}));
}

} // namespace
} // namespace tarvimedic
