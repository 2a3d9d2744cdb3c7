#pragma once
// A small HTTP proxy for tests that opens CONNECT tunnels, as company proxies do for https://
// addresses. It listens on 127.0.0.1 and tunnels only to 127.0.0.1, whatever host a request
// names (so that a name no resolver knows still reaches the local test server, and nothing
// else is ever reached), serves a bounded number of connections at once, and records each
// request it received. It can refuse every tunnel with a fixed status instead (407: it wants
// credentials).

#include "tarvimedic/util/uniquefd.hpp"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvimedic::test {

struct ConnectProxyOptions {
    // The answer to CONNECT: 200 opens the tunnel; any other status refuses it.
    int status = 200;
    // At most this many connections are served at once; further ones are answered 503.
    int maxConnections = 8;
    // The port to listen on, or 0 for a free one.
    int port = 0;
};

// One request the proxy received.
struct ProxyRequest {
    std::string requestLine;        // "CONNECT portal.test:8443 HTTP/1.1"
    std::string proxyAuthorization; // the Proxy-Authorization header, empty when none
};

class ConnectProxy {
public:
    explicit ConnectProxy(ConnectProxyOptions options = {});
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    int port() const { return _port; }
    // "http://127.0.0.1:{port}"
    std::string url() const;
    // The requests received so far, in order of arrival.
    std::vector<ProxyRequest> requests() const;
    // The connections being served now (a tunnel counts until either side closes it).
    int activeConnections() const { return _active.load(); }

private:
    void _acceptLoop();
    void _serve(UniqueFd client);
    void _tunnel(int client, int upstream);

    ConnectProxyOptions _options;
    UniqueFd _listener;
    // Written once to wake every waiting thread when the proxy stops.
    UniqueFd _wakeRead;
    UniqueFd _wakeWrite;
    int _port = 0;
    std::atomic<int> _active{0};
    mutable std::mutex _mutex;
    std::vector<ProxyRequest> _requests;
    std::vector<std::thread> _connections;
    std::thread _acceptor;
};

} // namespace tarvimedic::test
