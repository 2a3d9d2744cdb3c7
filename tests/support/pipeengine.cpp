// Windows only: the stand-in Docker Engine on a named pipe as a program of its own, for
// scripts/test-windows' console run of TarviMedic.exe under Wine. It knows one container, NAME,
// whose /config and /logs mounts are CONFIG_DIR and LOGS_DIR and whose /usr/share/tarvi is the
// tar archive TAR_FILE; answers come chunked. It prints "listening on npipe:..." and ends with
// status 0 after REQUESTS requests, or with status 1 when they have not come within SECONDS.
//
// Usage: pipeengine PIPE_NAME NAME CONFIG_DIR LOGS_DIR TAR_FILE REQUESTS SECONDS

#include "support/files.hpp"
#include "support/pipeserver.hpp"
#include "tarvimedic/util/json.hpp"

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    using namespace tarvimedic;
    if (argc != 8) {
        std::cerr << "usage: pipeengine PIPE_NAME NAME CONFIG_DIR LOGS_DIR TAR_FILE REQUESTS "
                     "SECONDS\n";
        return 2;
    }
    const std::string name = argv[2];
    const Json document = {{"Id", "4f1c0ffee0ddba11"},
                           {"Name", "/" + name},
                           {"Mounts",
                            {{{"Source", argv[3]}, {"Destination", "/config"}},
                             {{"Source", argv[4]}, {"Destination", "/logs"}}}},
                           {"Config", {{"Env", {"DB_PASSWORD=hunter2", "TZ=UTC"}}}}};
    const std::string prefix = "/v1.41/containers/" + name;
    test::PipeServerOptions options;
    options.name = argv[1];
    test::PipeServer server(
        {{prefix + "/json", test::chunkedAnswer("200 OK", "application/json", document.dump(), 64)},
         {prefix + "/archive?path=%2F%2Fusr%2F%2Fshare%2F%2Ftarvi",
          test::chunkedAnswer("200 OK", "application/x-tar", test::readFile(argv[5]), 32768)}},
        options);
    std::cout << "listening on " << server.host() << std::endl;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(argv[7]));
    while (server.requests().size() < std::stoul(argv[6])) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::cerr << "pipeengine: only " << server.requests().size() << " requests came\n";
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const std::string& request : server.requests()) {
        std::cout << request << "\n";
    }
    return 0;
}
