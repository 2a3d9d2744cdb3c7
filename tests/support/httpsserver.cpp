/*
 * Builds a test PKI with the openssl command and runs a cpp-httplib SSLServer on its own thread.
 * testPki makes both CAs and their leaves once per process in a temporary directory, and
 * serverCertificateFor adds leaves for further host names in that directory. The constructor picks
 * a certificate, installs handlers for GET and POST of any path, binds, and waits until the
 * listening thread runs. Handlers store each request through _record under _mutex. The destructor
 * sets _stopped and notifies _stopping, which releases stalled POST handlers, before it stops the
 * server and joins its thread.
 */
#include "support/httpsserver.hpp"

#include "support/files.hpp"
#include "support/process.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <httplib.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <sys/socket.h>

namespace tarvimedic::test {
namespace {

// Runs through the shell with standard error joined to standard output, so a failure message holds
// openssl's own text.
void openssl(const std::string& arguments) {
    const ProcessResult result = runShell("openssl " + arguments + " 2>&1");
    if (result.exitCode != 0) {
        throw std::runtime_error("openssl " + arguments + " failed: " + result.out + result.err);
    }
}

// A self-signed CA certificate and its key in `dir`, named after `name`.
void makeCa(const std::string& dir, const std::string& name) {
    // A self-signed P-256 certificate, valid for two days, with a key that has no passphrase. The
    // file names are single-quoted for the shell.
    openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
            " -subj '/CN=TarviMedic test " +
            name + "' -keyout '" + dir + "/" + name + ".key' -out '" + dir + "/" + name + ".pem'");
}

// A leaf certificate signed by the CA `ca`, with the extensions in `extensions`.
void makeLeaf(const std::string& dir, const std::string& name, const std::string& ca,
              const std::string& subject, const std::string& extensions) {
    const std::string base = dir + "/" + name;
    // The extensions go to a file because x509 -req reads them through -extfile.
    writeFile(base + ".ext", extensions);
    openssl("req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=" +
            subject + "' -keyout '" + base + ".key' -out '" + base + ".csr'");
    // -CAcreateserial creates the CA's serial file beside it on first use.
    openssl("x509 -req -days 2 -in '" + base + ".csr' -CA '" + dir + "/" + ca + ".pem' -CAkey '" +
            dir + "/" + ca + ".key' -CAcreateserial -extfile '" + base + ".ext' -out '" + base +
            ".pem'");
}

} // namespace

const TestPki& testPki() {
    // Declared before pki, so the directory exists when the lambda writes into it and is destroyed
    // after pki.
    static const TempDirectory dir("tarvimedic-pki-");
    static const TestPki pki = [] {
        const std::string& d = dir.path();
        const std::string serverExtensions = "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                             "basicConstraints=CA:FALSE\n"
                                             "extendedKeyUsage=serverAuth\n";
        makeCa(d, "ca");
        makeCa(d, "rogue-ca");
        // server and rogue-server get the same names and uses and differ only in their issuer, so
        // a test of trust changes nothing else.
        makeLeaf(d, "server", "ca", "127.0.0.1", serverExtensions);
        makeLeaf(d, "rogue-server", "rogue-ca", "127.0.0.1", serverExtensions);
        makeLeaf(d, "client", "ca", "tarvimedic test client",
                 "basicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth\n");
        return TestPki{d + "/ca.pem",       d + "/server.pem",       d + "/server.key",
                       d + "/rogue-ca.pem", d + "/rogue-server.pem", d + "/rogue-server.key",
                       d + "/client.pem",   d + "/client.key"};
    }();
    return pki;
}

const ServerCertificate& serverCertificateFor(const std::string& hostName) {
    static std::mutex mutex;
    static std::map<std::string, ServerCertificate> made;
    // The map is shared between test threads. std::map keeps its elements in place, so returned
    // references stay valid after later insertions.
    std::lock_guard lock(mutex);
    if (const auto found = made.find(hostName); found != made.end()) {
        return found->second;
    }
    const std::string dir = testPki().caFile.substr(0, testPki().caFile.rfind('/'));
    // Numbered by the map's size, so each new name gets its own files: the first is server-0, the
    // next server-1.
    const std::string name = "server-" + std::to_string(made.size());
    makeLeaf(dir, name, "ca", hostName,
             "subjectAltName=DNS:" + hostName +
                 "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    return made[hostName] = {dir + "/" + name + ".pem", dir + "/" + name + ".key"};
}

HttpsServer::HttpsServer(HttpsServerOptions options)
    : _options(std::move(options)) {
    const TestPki& pki = testPki();
    std::string cert = _options.untrusted ? pki.rogueServerCert : pki.serverCert;
    std::string key = _options.untrusted ? pki.rogueServerKey : pki.serverKey;
    // A hostName overrides the choice above, untrusted included.
    if (!_options.hostName.empty()) {
        // Both calls return the same entry; only the first may make it.
        cert = serverCertificateFor(_options.hostName).cert;
        key = serverCertificateFor(_options.hostName).key;
    }
    // Given the CA file, the server verifies client certificates against the test CA; with nullptr
    // it asks for none.
    _server = std::make_unique<httplib::SSLServer>(
        cert.c_str(), key.c_str(),
        _options.requireClientCertificate ? pki.caFile.c_str() : nullptr);
    if (!_server->is_valid()) {
        throw std::runtime_error("The test HTTPS server cannot use its certificate");
    }
    _server->set_read_timeout(std::chrono::seconds(30));
    _server->set_write_timeout(std::chrono::seconds(30));
    if (_options.behaviour == ServerBehaviour::trickle) {
        // A small receive buffer, so that the client's progress follows the slow reading
        // instead of filling megabytes of kernel buffers at once.
        _server->set_socket_options([](int sock) {
            // This callback replaces cpp-httplib's default socket options, so SO_REUSEADDR is set
            // here as well as the buffer size.
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
            int size = 64 * 1024;
            setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        });
    }

    auto recordHead = [](const httplib::Request& req) {
        RecordedRequest recorded;
        recorded.method = req.method;
        recorded.target = req.target;
        recorded.path = req.path;
        for (const auto& [name, value] : req.headers) {
            recorded.headers.emplace(name, value);
        }
        return recorded;
    };
    auto answer = [this](httplib::Response& res) {
        res.status = _options.status;
        res.set_content(_options.responseBody, _options.responseContentType.c_str());
    };

    // The pattern .* matches every path.
    _server->Get(".*", [=, this](const httplib::Request& req, httplib::Response& res) {
        _record(recordHead(req));
        answer(res);
    });
    // The ContentReader form lets the handler take the body piece by piece instead of as a whole.
    _server->Post(".*", [=, this](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& reader) {
        RecordedRequest recorded = recordHead(req);
        // The head is recorded before any of the body is read, so onRequest fires while the client
        // is still sending.
        if (_options.behaviour == ServerBehaviour::stall) {
            _record(std::move(recorded));
            _waitUntilStopped();
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        std::size_t received = 0;
        // Reading slowly: wait until the body so far is due at the trickle rate.
        auto pace = [&](std::size_t length) {
            received += length;
            if (_options.behaviour == ServerBehaviour::trickle) {
                // The body read so far is due received/rate seconds after start. At the default 8
                // MiB/s, 1 MiB is due after 125000 µs.
                const auto due = start + std::chrono::microseconds(received * 1000000 /
                                                                   _options.trickleBytesPerSecond);
                std::this_thread::sleep_until(due);
            }
        };
        if (req.is_multipart_form_data()) {
            reader(
                [&](const httplib::MultipartFormData& part) {
                    recorded.parts.push_back({part.name, part.filename, part.content_type, {}});
                    return true;
                },
                [&](const char* data, std::size_t length) {
                    recorded.parts.back().content.append(data, length);
                    pace(length);
                    return true;
                });
        } else {
            reader([&](const char* data, std::size_t length) {
                recorded.body.append(data, length);
                pace(length);
                return true;
            });
        }
        _record(std::move(recorded));
        answer(res);
    });

    if (_options.port == 0) {
        // bind_to_any_port gives the chosen port or a negative value. bind_to_port reports only
        // success, so _port stays 0 when it fails, and both failures meet the check below.
        _port = _server->bind_to_any_port(_options.bindAddress.c_str());
    } else if (_server->bind_to_port(_options.bindAddress.c_str(), _options.port)) {
        _port = _options.port;
    }
    if (_port <= 0) {
        throw std::runtime_error("The test HTTPS server cannot listen on " + _options.bindAddress +
                                 (_options.port == 0 ? "" : ":" + std::to_string(_options.port)));
    }
    _thread = std::thread([this] { _server->listen_after_bind(); });
    // stop() only ends a server that is already running.
    while (!_server->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

HttpsServer::~HttpsServer() {
    {
        // Set under the lock so that a handler between its predicate check and its wait cannot
        // miss the wake-up.
        std::lock_guard lock(_mutex);
        _stopped = true;
    }
    // Woken before stop(), so no stalled handler still blocks the server's shutdown or the join
    // below.
    _stopping.notify_all();
    _server->stop();
    _thread.join();
}

std::string HttpsServer::url(const std::string& path) const {
    // Uses bindAddress even when hostName is set.
    return "https://" + _options.bindAddress + ":" + std::to_string(_port) + path;
}

std::vector<RecordedRequest> HttpsServer::requests() const {
    std::lock_guard lock(_mutex);
    return _requests;
}

void HttpsServer::_record(RecordedRequest request) {
    {
        std::lock_guard lock(_mutex);
        // Stored before the callback runs, and the callback runs outside the lock, so it may call
        // requests() without deadlocking.
        _requests.push_back(request);
    }
    if (_options.onRequest) {
        _options.onRequest(request);
    }
}

void HttpsServer::_waitUntilStopped() {
    std::unique_lock lock(_mutex);
    // The predicate also covers a stop that happened before the wait began.
    _stopping.wait(lock, [this] { return _stopped; });
}

} // namespace tarvimedic::test
