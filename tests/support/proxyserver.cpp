// The CONNECT test proxy as a program of its own, for runs of a binary that the test process
// cannot host (the Windows program under Wine): listens on 127.0.0.1:PORT, answers CONNECT with
// STATUS (200 opens the tunnel to the loopback address, 407 refuses), prints "listening on
// URL", and once the first request has been served (or SECONDS have passed) writes the
// request lines it received to LOG and ends: status 0 with a request, 1 without.
//
// Usage: proxyserver PORT STATUS LOG SECONDS

#include "support/connectproxy.hpp"

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    using namespace tarvimedic::test;
    if (argc != 5) {
        std::cerr << "usage: proxyserver PORT STATUS LOG SECONDS\n";
        return 2;
    }
    ConnectProxyOptions options;
    options.port = std::stoi(argv[1]);
    options.status = std::stoi(argv[2]);
    ConnectProxy proxy(options);
    std::cout << "listening on " << proxy.url() << std::endl;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(argv[4]));
    // Until a request has come and its tunnel, if one opened, has closed again.
    while ((proxy.requests().empty() || proxy.activeConnections() > 0) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::ofstream log(argv[3]);
    for (const ProxyRequest& request : proxy.requests()) {
        log << request.requestLine << "\n";
    }
    return proxy.requests().empty() ? 1 : 0;
}
