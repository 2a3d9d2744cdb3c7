#include "tarvimedic/net/dockerclient.hpp"

#include "tarvimedic/util/jsonparse.hpp"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace tarvimedic {
namespace {

// An inspect document nests a few levels deep; a deeper answer is refused before it is built,
// so that copying, storing or writing it never runs out of stack.
constexpr std::size_t MAX_INSPECT_NESTING = 512;

// The engine's explanation of an error answer: the "message" member of its JSON body, or the
// body itself when it is not such a document.
std::string engineMessage(const std::string& body) {
    const std::optional<Json> document = parseJsonDocument(body, MAX_INSPECT_NESTING).document;
    if (document && document->is_object() && document->contains("message") &&
        (*document)["message"].is_string()) {
        return (*document)["message"].get<std::string>();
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
    : _settings(std::move(settings))
    , _transport(makeEngineTransport(_settings)) {
    if (!_settings.apiVersion.empty()) {
        _versionPrefix = "/v" + _settings.apiVersion;
    }
}

EngineAnswer DockerClient::_get(const std::string& pathAndQuery, const EngineSink* sink) const {
    return _transport->get(_versionPrefix + pathAndQuery, sink);
}

Json DockerClient::inspectContainer(const std::string& idOrName) const {
    // An empty name would address the container list instead of a container.
    if (idOrName.empty()) {
        throw ContainerNotFoundError("No such container: \"\"", 404);
    }
    const std::string path = "/containers/" + percentEncode(idOrName) + "/json";
    const EngineAnswer answer = _get(path, nullptr);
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
    ParsedJson parsed = parseJsonDocument(answer.body, MAX_INSPECT_NESTING);
    if (parsed.tooDeep) {
        throw DockerError("The Docker Engine sent an inspect document of container \"" + idOrName +
                          "\" nested deeper than " + std::to_string(MAX_INSPECT_NESTING) +
                          " levels");
    }
    if (!parsed.document || !parsed.document->is_object()) {
        throw DockerError("The Docker Engine sent an inspect document of container \"" + idOrName +
                          "\" that is not a JSON object");
    }
    return std::move(*parsed.document);
}

void DockerClient::getArchive(const std::string& idOrName, const std::string& pathInContainer,
                              const std::function<void(std::string_view chunk)>& sink) const {
    if (idOrName.empty()) {
        throw ContainerNotFoundError("No such container: \"\"", 404);
    }
    const std::string path = "/containers/" + percentEncode(idOrName) +
                             "/archive?path=" + percentEncode(pathInContainer);
    const EngineAnswer answer = _get(path, &sink);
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
