// The HTTPS test server as a program of its own, for runs of a binary that the test process
// cannot host (the Windows program under Wine): serves the upload endpoint on 127.0.0.1:PORT
// with a certificate of the test CA, copies that CA to CA_FILE, and after the first request
// writes what it received to OUT_DIR (request.txt: method, path, parts; the file part's
// content under its file name) and ends, with status 0. Ends with status 1 when no request
// arrives within SECONDS.
//
// Usage: uploadserver PORT CA_FILE OUT_DIR SECONDS

#include "support/httpsserver.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    using namespace tarvimedic::test;
    if (argc != 5) {
        std::cerr << "usage: uploadserver PORT CA_FILE OUT_DIR SECONDS\n";
        return 2;
    }
    HttpsServerOptions options;
    options.port = std::stoi(argv[1]);
    HttpsServer server(options);
    std::filesystem::copy_file(testPki().caFile, argv[2],
                               std::filesystem::copy_options::overwrite_existing);
    std::cout << "listening on " << server.url() << std::endl;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(argv[4]));
    while (server.requests().empty()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::cerr << "uploadserver: no request arrived\n";
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const RecordedRequest request = server.requests().front();
    const std::filesystem::path out(argv[3]);
    std::filesystem::create_directories(out);
    std::ofstream summary(out / "request.txt");
    summary << request.method << ' ' << request.path << '\n';
    for (const RecordedPart& part : request.parts) {
        summary << "part " << part.name << " file=" << part.fileName
                << " size=" << part.content.size();
        if (part.fileName.empty()) {
            summary << " value=" << part.content;
        } else {
            std::ofstream(out / std::filesystem::path(part.fileName).filename(), std::ios::binary)
                << part.content;
        }
        summary << '\n';
    }
    return 0;
}
