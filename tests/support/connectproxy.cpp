#include "support/connectproxy.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace tarvimedic::test {
namespace {

// 16 << 10 is 16384 bytes. The size is checked before each read, so a head may grow up to 4096
// bytes past this before the connection is dropped without a reply.
constexpr std::size_t MAX_HEADER_BYTES = 16 << 10;

// Reason phrases exist only for 403 and 407; any other configured status is sent with "Refused".
std::string reasonOf(int status) {
    switch (status) {
    case 403:
        return "Forbidden";
    case 407:
        return "Proxy Authentication Required";
    default:
        return "Refused";
    }
}

[[noreturn]] void failWith(const char* what) {
    // errno is read when the exception is built, so this must run right after the failing call.
    throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE in the test process. Partial sends loop, EINTR retries, and an error or
        // zero-byte send returns false.
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Waits until `fd` is readable or the proxy stops; false when it stops.
bool waitReadable(int fd, int wake) {
    // The stop byte is never read, so the pipe stays readable. Once stopped, every later wait in
    // every thread returns false, even when fd is also ready.
    std::array<pollfd, 2> fds = {pollfd{fd, POLLIN, 0}, pollfd{wake, POLLIN, 0}};
    while (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return fds[1].revents == 0;
}

// The value of header `name` (case-insensitive) in the header block `head`, empty when absent.
std::string headerValue(const std::string& head, const std::string& name) {
    // Scanning starts after the first CRLF, which skips the request line. A line matches only when
    // the name ends exactly at the colon, so "Proxy-Authorization-X" does not match. Leading
    // spaces of the value are dropped; for example, "proxy-authorization:  Basic abc" gives "Basic
    // abc".
    std::size_t lineStart = head.find("\r\n");
    while (lineStart != std::string::npos && lineStart + 2 < head.size()) {
        const std::size_t begin = lineStart + 2;
        const std::size_t end = head.find("\r\n", begin);
        const std::string line = head.substr(begin, end - begin);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && colon == name.size() &&
            ::strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
            const std::size_t value = line.find_first_not_of(' ', colon + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
        lineStart = end;
    }
    return "";
}

// The port of "host:port" or "[v6]:port", or 0.
int targetPort(const std::string& authority) {
    // rfind splits at the last colon, so "[::1]:443" gives 443. A non-numeric tail makes stoi
    // throw, and "host:0" or "host:70000" falls outside 1–65535; each of these gives 0.
    const std::size_t colon = authority.rfind(':');
    if (colon == std::string::npos) {
        return 0;
    }
    try {
        const int port = std::stoi(authority.substr(colon + 1));
        return port > 0 && port < 65536 ? port : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

ConnectProxy::ConnectProxy(ConnectProxyOptions options)
    : _options(options) {
    std::array<int, 2> wake{};
    // Every thread later polls this pipe for the stop signal.
    if (::pipe2(wake.data(), O_CLOEXEC) != 0) {
        failWith("pipe2");
    }
    _wakeRead.reset(wake[0]);
    _wakeWrite.reset(wake[1]);
    _listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!_listener) {
        failWith("socket");
    }
    const int yes = 1;
    ::setsockopt(_listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = loopback(_options.port);
    // Binding port 0 lets the system choose a free port, which getsockname then reports.
    if (::bind(_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(_listener.get(), 16) != 0) {
        failWith("bind/listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    if (::getsockname(_listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        failWith("getsockname");
    }
    _port = ntohs(address.sin_port);
    // The acceptor starts only after _port is set, so url() is correct as soon as construction
    // returns.
    _acceptor = std::thread([this] { _acceptLoop(); });
}

ConnectProxy::~ConnectProxy() {
    const char stop = 'x';
    // One byte wakes the acceptor and every connection thread, because all of them poll the same
    // pipe.
    [[maybe_unused]] const ssize_t written = ::write(_wakeWrite.get(), &stop, 1);
    _acceptor.join();
    for (std::thread& connection : _connections) {
        connection.join();
    }
}

std::string ConnectProxy::url() const {
    return "http://127.0.0.1:" + std::to_string(_port);
}

std::vector<ProxyRequest> ConnectProxy::requests() const {
    const std::lock_guard lock(_mutex);
    // requests() returns a copy taken under the lock, so tests can read it while connections are
    // still being served.
    return _requests;
}

void ConnectProxy::_acceptLoop() {
    while (waitReadable(_listener.get(), _wakeRead.get())) {
        UniqueFd client(::accept4(_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) {
            continue;
        }
        // Beyond maxConnections a client gets 503 and is closed at once. _active drops only when a
        // serving thread finishes, and finished threads remain in _connections until the
        // destructor joins them.
        if (_active.load() >= _options.maxConnections) {
            writeAll(client.get(), "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
            continue;
        }
        ++_active;
        // Only this thread touches the list; the destructor joins after this loop has ended.
        _connections.emplace_back([this, fd = std::move(client)]() mutable {
            _serve(std::move(fd));
            --_active;
        });
    }
}

void ConnectProxy::_serve(UniqueFd client) {
    std::string head;
    std::array<char, 4096> buffer{};
    // Reads until the blank line that ends the head; bytes past it may already be in head and are
    // forwarded later.
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() > MAX_HEADER_BYTES || !waitReadable(client.get(), _wakeRead.get())) {
            return;
        }
        const ssize_t got = ::recv(client.get(), buffer.data(), buffer.size(), 0);
        if (got <= 0) {
            return;
        }
        head.append(buffer.data(), static_cast<std::size_t>(got));
    }
    const std::string requestLine = head.substr(0, head.find("\r\n"));
    {
        const std::lock_guard lock(_mutex);
        // Recording happens before any answer, so refused and malformed requests also appear in
        // requests().
        _requests.push_back({requestLine, headerValue(head, "Proxy-Authorization")});
    }
    const std::size_t space = requestLine.find(' ');
    const bool isConnect = requestLine.starts_with("CONNECT ") && space != std::string::npos;
    const int port = isConnect ? targetPort(requestLine.substr(
                                     space + 1, requestLine.find(' ', space + 1) - space - 1))
                               : 0;
    // A configured non-200 status wins over every other check, including a request that is not
    // CONNECT, and always carries a Basic challenge.
    if (_options.status != 200) {
        writeAll(client.get(), "HTTP/1.1 " + std::to_string(_options.status) + " " +
                                   reasonOf(_options.status) +
                                   "\r\n"
                                   "Proxy-Authenticate: Basic realm=\"test proxy\"\r\n"
                                   "Content-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    if (port == 0) {
        writeAll(client.get(), "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    const UniqueFd upstream(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Only the port is used; the host named in the request is ignored and the connection always
    // goes to loopback.
    const sockaddr_in target = loopback(port);
    if (!upstream ||
        ::connect(upstream.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        writeAll(client.get(), "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    if (writeAll(client.get(), "HTTP/1.1 200 Connection established\r\n\r\n")) {
        // Bytes the client sent after the request's head belong to the tunnel.
        const std::string early = head.substr(head.find("\r\n\r\n") + 4);
        if (writeAll(upstream.get(), early)) {
            _tunnel(client.get(), upstream.get());
        }
    }
}

void ConnectProxy::_tunnel(int client, int upstream) {
    // One 64 KiB buffer serves both directions, since each pass reads and forwards one side at a
    // time. fds[1 - side] is the opposite socket. End of stream or an error on either side, a
    // failed forward, or the stop signal ends the relay in both directions.
    std::array<char, 64 << 10> buffer{};
    std::array<pollfd, 3> fds = {pollfd{client, POLLIN, 0}, pollfd{upstream, POLLIN, 0},
                                 pollfd{_wakeRead.get(), POLLIN, 0}};
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[2].revents != 0) {
            return;
        }
        for (int side = 0; side < 2; ++side) {
            if (fds[side].revents == 0) {
                continue;
            }
            const ssize_t got = ::recv(fds[side].fd, buffer.data(), buffer.size(), 0);
            if (got <= 0 ||
                !writeAll(fds[1 - side].fd,
                          std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
                return;
            }
        }
    }
}

} // namespace tarvimedic::test
