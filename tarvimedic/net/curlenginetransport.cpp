#include "tarvimedic/net/curlenginetransport.hpp"

#include "tarvimedic/net/cabundle.hpp"
#include "tarvimedic/net/curl.hpp"

#include <chrono>
#include <system_error>

namespace tarvimedic {

CurlEngineTransport::CurlEngineTransport(DockerSettings settings)
    : _settings(std::move(settings)) {
    const std::string& host = _settings.host;
    if (host.starts_with("unix://")) {
        _socketPath = host.substr(7);
        if (_socketPath.empty()) {
            throw DockerError("The Docker Engine address " + describeEngine(_settings) +
                              " names no socket");
        }
        // With a Unix socket the host of the address is only a placeholder.
        _baseUrl = "http://localhost";
    } else {
        std::string authority = host.substr(host.find("://") + 3);
        authority = authority.substr(0, authority.find('/'));
        if (authority.empty()) {
            throw DockerError("The Docker Engine address " + describeEngine(_settings) +
                              " names no host");
        }
        // An IPv6 host holds colons inside its brackets, so a colon counts as a port separator
        // only after ']': "[::1]" has no port, "[::1]:2376" has one.
        const auto closingBracket = authority.rfind(']');
        const auto colon = authority.rfind(':');
        const bool hasPort = colon != std::string::npos &&
                             (closingBracket == std::string::npos || colon > closingBracket);
        if (!hasPort) {
            authority += _settings.tls.enabled ? ":2376" : ":2375";
        }
        _baseUrl = (_settings.tls.enabled ? "https://" : "http://") + authority;
        _refuseUnpresentableCertificate();
    }
}

void CurlEngineTransport::_refuseUnpresentableCertificate() const {
    const DockerTls& tls = _settings.tls;
    if (!tls.enabled || tls.certFile.empty() || CurlRequest::takesPemClientCertificates()) {
        return;
    }
    throw DockerError("Cannot present the client certificate " + tls.certFile + " of " +
                      tls.origin + " to the Docker Engine at " + describeEngine(_settings) +
                      ": TarviMedic's TLS on Windows (Schannel) takes no certificate and key "
                      "from PEM files. On Windows TarviMedic reaches the engine through its "
                      "named pipe (npipe://, Docker Desktop's default), or over tcp:// with TLS "
                      "that checks the engine's certificate (ca.pem) and presents none");
}

void CurlEngineTransport::_configureTls(CurlRequest& request) const {
    const DockerTls& tls = _settings.tls;
    if (!tls.enabled || _baseUrl.starts_with("http://")) {
        return;
    }
    // Skipping verification wins over a CA file, and an explicit CA file over the found bundle;
    // with Schannel, no bundle is set and Windows' trusted certificates are used.
    if (!tls.verifyEngine) {
        // The context says SkipTLSVerify: the docker command then accepts any certificate.
        request.setCertificateChecks(CertificateChecks::off);
    } else if (!tls.caFile.empty()) {
        request.setCaFile(tls.caFile);
    } else if (!CurlRequest::verifiesWithSystemStore()) {
        try {
            request.setCaBundle(requireCaBundle());
        } catch (const NoCaBundleError& e) {
            throw DockerError("Cannot check the certificate of the Docker Engine at " +
                              describeEngine(_settings) + ": " + e.what());
        }
    }
    if (!tls.certFile.empty()) {
        request.setClientCertificate(tls.certFile, tls.keyFile);
    }
}

EngineAnswer CurlEngineTransport::get(const std::string& pathAndQuery,
                                      const EngineSink* sink) const {
    CurlRequest request;
    request.setUrl(_baseUrl + pathAndQuery);
    if (!_socketPath.empty()) {
        request.setUnixSocketPath(_socketPath);
    }
    _configureTls(request);
    // The same limit bounds connecting and each pause in traffic, so a long archive that keeps
    // streaming is not cut off.
    const std::chrono::seconds limit(ENGINE_WAIT_LIMIT_SECONDS);
    request.setTimeouts(limit, limit);
    if (sink != nullptr) {
        request.setSink(*sink);
    }
    try {
        CurlResponse response = request.perform();
        return {response.status, std::move(response.body)};
    } catch (const CurlError& e) {
        // Only libcurl failures are mapped here; Interrupted and errors thrown by the sink pass
        // through unchanged.
        switch (e.code()) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
            // Prefers the operating system's error text, when an error number was recorded, over
            // libcurl's message.
            throw cannotConnect(_settings, e.osErrno() != 0
                                               ? std::generic_category().message(e.osErrno())
                                               : std::string(e.what()));
        default:
            throw DockerError("The request to the Docker Engine at " + describeEngine(_settings) +
                              " failed: " + e.what());
        }
    }
}

} // namespace tarvimedic
