#pragma once
// A small Docker Engine API client, reaching the engine where the docker command would
// (dockersettings.hpp: DOCKER_HOST, contexts, the default address) through the transport for
// that address (enginetransport.hpp: unix://, tcp:// with TLS where asked, npipe:// on Windows),
// with DOCKER_API_VERSION.

#include "tarvimedic/net/dockersettings.hpp"
#include "tarvimedic/net/enginetransport.hpp"
#include "tarvimedic/util/json.hpp"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvimedic {

// The engine knows no container by the given id or name.
class ContainerNotFoundError : public DockerError {
public:
    using DockerError::DockerError;
};

// The container exists but holds nothing at the requested path.
class ContainerPathNotFoundError : public DockerError {
public:
    using DockerError::DockerError;
};

class DockerClient {
public:
    // Throws DockerError when `settings.host` is not an address this client can reach.
    explicit DockerClient(DockerSettings settings);

    static DockerClient fromEnvironment() {
        return DockerClient(DockerSettings::fromEnvironment());
    }

    // The engine's inspect document of the container `idOrName`, members in the order the
    // engine sent them. Throws ContainerNotFoundError when the engine knows no such container,
    // DockerError otherwise.
    Json inspectContainer(const std::string& idOrName) const;

    // Streams the tar archive of `pathInContainer` in container `idOrName` to `sink`, chunk by
    // chunk as it arrives. Throws ContainerNotFoundError, ContainerPathNotFoundError or
    // DockerError; Interrupted on Ctrl+C.
    void getArchive(const std::string& idOrName, const std::string& pathInContainer,
                    const std::function<void(std::string_view chunk)>& sink) const;

    // Writes the tar archive of `pathInContainer` (sent as given, doubled separators and all)
    // in container `idOrName` to the file `destinationPath`, created or truncated first, chunk
    // by chunk as the engine sends it; the archive is never held whole in memory. Only the body
    // of a successful answer reaches the file. Throws the errors of getArchive, and
    // std::system_error naming the file when it cannot be created, written or closed.
    void archiveToFile(const std::string& idOrName, const std::string& pathInContainer,
                       const std::string& destinationPath) const;

    const DockerSettings& settings() const { return _settings; }

private:
    EngineAnswer _get(const std::string& pathAndQuery, const EngineSink* sink) const;

    DockerSettings _settings;
    std::unique_ptr<const EngineTransport> _transport;
    std::string _versionPrefix;
};

// `text` with every byte outside A-Z, a-z, 0-9, '-', '_' and '~' written as %XX, so that it
// stays one path segment or one query value whatever it holds ('/', '?', '#', '.', '%').
std::string percentEncode(std::string_view text);

} // namespace tarvimedic
