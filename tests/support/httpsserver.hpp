#pragma once
// A real HTTPS server on 127.0.0.1 for tests (cpp-httplib over OpenSSL), with certificates from
// a test CA made at test time. It records every request, multipart parts included, and answers
// as told: a fixed status, a stall (for time-outs) or a slow, steady read of the body.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace tarvimedic::test {

// Certificates and keys (PEM files) made once per test process with the openssl command.
struct TestPki {
    std::string caFile;     // the test CA that clients are told to trust
    std::string serverCert; // for 127.0.0.1 and localhost, signed by the test CA
    std::string serverKey;
    std::string rogueCaFile;     // a CA that no client trusts
    std::string rogueServerCert; // for 127.0.0.1 and localhost, signed by the rogue CA
    std::string rogueServerKey;
    std::string clientCert; // a client certificate signed by the test CA
    std::string clientKey;
};
const TestPki& testPki();

// A server certificate and key (PEM files) for the DNS name `hostName`, signed by the test CA;
// made once per name and process.
struct ServerCertificate {
    std::string cert;
    std::string key;
};
const ServerCertificate& serverCertificateFor(const std::string& hostName);

struct RecordedPart {
    std::string name;
    std::string fileName;
    std::string contentType; // empty when the part carried no Content-Type header
    std::string content;
};

struct RecordedRequest {
    std::string method;
    std::string target; // the request target exactly as sent, before any decoding
    std::string path;   // the decoded path
    std::multimap<std::string, std::string> headers;
    std::vector<RecordedPart> parts; // multipart/form-data bodies, in order
    std::string body;                // other bodies
};

enum class ServerBehaviour {
    answer,  // read the whole body, then answer with `status`
    stall,   // read nothing and answer nothing until the server stops
    trickle, // read the body slowly but steadily, then answer with `status`
};

struct HttpsServerOptions {
    int status = 200;
    ServerBehaviour behaviour = ServerBehaviour::answer;
    // Present a certificate signed by the rogue CA instead of the test CA.
    bool untrusted = false;
    // Refuse clients that present no certificate signed by the test CA.
    bool requireClientCertificate = false;
    std::string responseBody;
    std::string responseContentType = "text/plain";
    // For `trickle`: the rate at which the body is read.
    std::size_t trickleBytesPerSecond = 8 << 20;
    // Where to listen: any loopback address (all of 127.0.0.0/8 reaches this host) and a fixed
    // port, or 0 for a free one.
    std::string bindAddress = "127.0.0.1";
    int port = 0;
    // When set, present a certificate for this DNS name (signed by the test CA) instead of
    // the one for 127.0.0.1 and localhost.
    std::string hostName;
    // When set, called on the server's thread each time a request is recorded (for `stall`, as
    // soon as its head has arrived): an event a test can act on at a known step.
    std::function<void(const RecordedRequest&)> onRequest;
};

class HttpsServer {
public:
    explicit HttpsServer(HttpsServerOptions options = {});
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    int port() const { return _port; }
    // "https://{bindAddress}:{port}{path}"
    std::string url(const std::string& path = "/FileUpload/") const;
    // The requests received so far, in order of arrival.
    std::vector<RecordedRequest> requests() const;

private:
    void _record(RecordedRequest request);
    void _waitUntilStopped();

    HttpsServerOptions _options;
    std::unique_ptr<httplib::SSLServer> _server;
    std::thread _thread;
    int _port = 0;
    mutable std::mutex _mutex;
    std::condition_variable _stopping;
    bool _stopped = false;
    std::vector<RecordedRequest> _requests;
};

} // namespace tarvimedic::test
