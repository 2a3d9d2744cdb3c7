#pragma once
// The engine over libcurl: a Unix socket (unix://) or TCP (tcp://), with TLS where the settings
// ask for it.

#include "tarvimedic/net/enginetransport.hpp"

namespace tarvimedic {

class CurlRequest;

class CurlEngineTransport : public EngineTransport {
public:
    // Throws DockerError when `settings.host` is a unix:// or tcp:// address without a socket
    // or host.
    explicit CurlEngineTransport(DockerSettings settings);

    EngineAnswer get(const std::string& pathAndQuery, const EngineSink* sink) const override;

private:
    void _configureTls(CurlRequest& request) const;

    DockerSettings _settings;
    std::string _baseUrl;
    std::string _socketPath;
};

} // namespace tarvimedic
