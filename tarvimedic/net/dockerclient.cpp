#include "tarvimedic/net/dockerclient.hpp"

#include "tarvimedic/net/cabundle.hpp"
#include "tarvimedic/net/curl.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>

namespace tarvimedic {
namespace {

// How long connecting may take, and how long the engine may stay silent, before a request
// fails: the docker tools' usual minute.
constexpr std::chrono::seconds ENGINE_WAIT_LIMIT{60};

// What the client reaches, for messages.
constexpr const char* SUPPORTED_ENGINE_ADDRESSES = "unix:// and tcp:// addresses";

// The engine's explanation of an error answer: the "message" member of its JSON body, or the
// body itself when it is not such a document.
std::string engineMessage(const std::string& body) {
    const Json document = Json::parse(body, nullptr, false);
    if (document.is_object() && document.contains("message") && document["message"].is_string()) {
        return document["message"].get<std::string>();
    }
    std::string text = body;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text.empty() ? "(no message)" : text;
}

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void throwFileError(int error, const std::string& what, const std::string& path) {
    throw std::system_error(error, std::generic_category(), what + " '" + path + "'");
}

} // namespace

std::string percentEncode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += HEX[byte >> 4];
            encoded += HEX[byte & 0x0F];
        }
    }
    return encoded;
}

DockerClient::DockerClient(DockerSettings settings)
    : _settings(std::move(settings)) {
    const std::string& host = _settings.host;
    if (host.starts_with("unix://")) {
        _socketPath = host.substr(7);
        if (_socketPath.empty()) {
            throw DockerError("The Docker Engine address " + _where() + " names no socket");
        }
        // With a Unix socket the host of the address is only a placeholder.
        _baseUrl = "http://localhost";
    } else if (host.starts_with("tcp://")) {
        std::string authority = host.substr(6);
        authority = authority.substr(0, authority.find('/'));
        if (authority.empty()) {
            throw DockerError("The Docker Engine address " + _where() + " names no host");
        }
        const auto closingBracket = authority.rfind(']');
        const auto colon = authority.rfind(':');
        const bool hasPort = colon != std::string::npos &&
                             (closingBracket == std::string::npos || colon > closingBracket);
        if (!hasPort) {
            authority += _settings.tls.enabled ? ":2376" : ":2375";
        }
        _baseUrl = (_settings.tls.enabled ? "https://" : "http://") + authority;
    } else if (host.starts_with("npipe://")) {
        // libcurl speaks HTTP over TCP and Unix sockets only, not over Windows named pipes.
        throw DockerError("The Docker Engine address " + _where() +
                          " is a Windows named pipe, which this build of TarviMedic cannot "
                          "reach: it reaches the engine through " +
                          SUPPORTED_ENGINE_ADDRESSES);
    } else {
        throw DockerError("The Docker Engine address " + _where() +
                          " is not supported: TarviMedic reaches the engine through " +
                          SUPPORTED_ENGINE_ADDRESSES);
    }
    if (!_settings.apiVersion.empty()) {
        _baseUrl += "/v" + _settings.apiVersion;
    }
}

std::string DockerClient::_where() const {
    return _settings.host + " (" + _settings.origin + ")";
}

void DockerClient::_configureTls(CurlRequest& request) const {
    const DockerTls& tls = _settings.tls;
    if (!tls.enabled || _baseUrl.starts_with("http://")) {
        return;
    }
    if (!tls.verifyEngine) {
        // The context says SkipTLSVerify: the docker command then accepts any certificate.
        request.setCertificateChecks(CertificateChecks::off);
    } else if (!tls.caFile.empty()) {
        request.setCaFile(tls.caFile);
    } else if (!CurlRequest::verifiesWithSystemStore()) {
        try {
            request.setCaBundle(requireCaBundle());
        } catch (const NoCaBundleError& e) {
            throw DockerError("Cannot check the certificate of the Docker Engine at " + _where() +
                              ": " + e.what());
        }
    }
    if (!tls.certFile.empty()) {
        request.setClientCertificate(tls.certFile, tls.keyFile);
    }
}

DockerClient::Answer DockerClient::_get(const std::string& pathAndQuery,
                                        const std::function<void(std::string_view)>* sink) const {
    CurlRequest request;
    request.setUrl(_baseUrl + pathAndQuery);
    if (!_socketPath.empty()) {
        request.setUnixSocketPath(_socketPath);
    }
    _configureTls(request);
    request.setTimeouts(ENGINE_WAIT_LIMIT, ENGINE_WAIT_LIMIT);
    if (sink != nullptr) {
        request.setSink(*sink);
    }
    try {
        CurlResponse response = request.perform();
        return {response.status, std::move(response.body)};
    } catch (const CurlError& e) {
        switch (e.code()) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST: {
            const std::string reason = e.osErrno() != 0
                                           ? std::generic_category().message(e.osErrno())
                                           : std::string(e.what());
            throw DockerError("Cannot connect to the Docker Engine at " + _where() + ": " + reason +
                              ". Is the Docker daemon running?");
        }
        default:
            throw DockerError("The request to the Docker Engine at " + _where() +
                              " failed: " + e.what());
        }
    }
}

Json DockerClient::inspectContainer(const std::string& idOrName) const {
    // An empty name would address the container list instead of a container.
    if (idOrName.empty()) {
        throw ContainerNotFoundError("No such container: \"\"", 404);
    }
    const std::string path = "/containers/" + percentEncode(idOrName) + "/json";
    const Answer answer = _get(path, nullptr);
    if (answer.status == 404) {
        throw ContainerNotFoundError(engineMessage(answer.body), answer.status);
    }
    // The engine decodes the path before routing it and answers a redirect when the decoded
    // path is not clean ("..", "/" in the name). Redirects are not followed, so such a name
    // addresses no container; no valid container name or id holds those characters.
    if (answer.status >= 300 && answer.status < 400) {
        throw ContainerNotFoundError("No such container: " + idOrName, answer.status);
    }
    if (answer.status != 200) {
        throw DockerError("The Docker Engine answered " + std::to_string(answer.status) +
                              " to the inspection of container \"" + idOrName +
                              "\": " + engineMessage(answer.body),
                          answer.status);
    }
    Json document = Json::parse(answer.body, nullptr, false);
    if (!document.is_object()) {
        throw DockerError("The Docker Engine sent an inspect document of container \"" + idOrName +
                          "\" that is not a JSON object");
    }
    return document;
}

void DockerClient::getArchive(const std::string& idOrName, const std::string& pathInContainer,
                              const std::function<void(std::string_view chunk)>& sink) const {
    if (idOrName.empty()) {
        throw ContainerNotFoundError("No such container: \"\"", 404);
    }
    const std::string path = "/containers/" + percentEncode(idOrName) +
                             "/archive?path=" + percentEncode(pathInContainer);
    const Answer answer = _get(path, &sink);
    if (answer.status == 404) {
        const std::string message = engineMessage(answer.body);
        if (message.starts_with("No such container")) {
            throw ContainerNotFoundError(message, answer.status);
        }
        throw ContainerPathNotFoundError(message, answer.status);
    }
    if (answer.status >= 300 && answer.status < 400) {
        throw ContainerNotFoundError("No such container: " + idOrName, answer.status);
    }
    if (answer.status != 200) {
        throw DockerError("The Docker Engine answered " + std::to_string(answer.status) +
                              " to the request for \"" + pathInContainer + "\" of container \"" +
                              idOrName + "\": " + engineMessage(answer.body),
                          answer.status);
    }
}

void DockerClient::archiveToFile(const std::string& idOrName, const std::string& pathInContainer,
                                 const std::string& destinationPath) const {
    FilePtr file(std::fopen(destinationPath.c_str(), "wb"));
    if (!file) {
        throwFileError(errno, "Cannot create", destinationPath);
    }
    getArchive(idOrName, pathInContainer, [&](std::string_view chunk) {
        if (std::fwrite(chunk.data(), 1, chunk.size(), file.get()) != chunk.size()) {
            throwFileError(errno, "Cannot write", destinationPath);
        }
    });
    // fclose flushes what the stream still buffers; a full disk may only show here.
    std::FILE* const raw = file.release();
    if (std::fclose(raw) != 0) {
        throwFileError(errno, "Cannot write", destinationPath);
    }
}

} // namespace tarvimedic
