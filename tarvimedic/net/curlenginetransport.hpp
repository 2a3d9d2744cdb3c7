#pragma once
// The engine over libcurl: a Unix socket (unix://) or TCP (tcp://), with TLS where the settings
// ask for it.

#include "tarvimedic/net/enginetransport.hpp"

namespace tarvimedic {

class CurlRequest;

class CurlEngineTransport : public EngineTransport {
public:
    // Throws DockerError when `settings.host` is a unix:// or tcp:// address without a socket
    // or host, and when the settings name a client certificate that libcurl's TLS cannot
    // present (Schannel on Windows: the message says what works there).
    explicit CurlEngineTransport(DockerSettings settings);

    EngineAnswer get(const std::string& pathAndQuery, const EngineSink* sink) const override;

private:
    void _configureTls(CurlRequest& request) const;
    void _refuseUnpresentableCertificate() const;

    DockerSettings _settings;
    std::string _baseUrl;
    std::string _socketPath;
};

} // namespace tarvimedic
