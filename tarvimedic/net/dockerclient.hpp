#pragma once
// A small Docker Engine API client over libcurl, configured like the docker command line from
// the standard environment settings: DOCKER_HOST (unix:// or tcp://, default
// unix:///var/run/docker.sock; Windows' default named pipe is refused with a clear error),
// DOCKER_TLS_VERIFY and DOCKER_CERT_PATH (TLS over tcp with
// ca.pem, cert.pem and key.pem, the engine's certificate always verified) and
// DOCKER_API_VERSION.

#include "tarvimedic/util/json.hpp"

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvimedic {

// A failure of the engine or of reaching it. `status` is the engine's HTTP status, or 0 when
// no answer came (the engine could not be reached).
class DockerError : public std::runtime_error {
public:
    explicit DockerError(const std::string& message, long status = 0)
        : std::runtime_error(message)
        , status(status) {}

    long status;
};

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

// Docker Desktop's default on Windows: a named pipe, which libcurl cannot reach (the client
// says so and asks for DOCKER_HOST with a tcp:// address).
inline constexpr const char* WINDOWS_DEFAULT_DOCKER_HOST = "npipe:////./pipe/docker_engine";

// Where and how to reach the engine.
struct DockerSettings {
    // As DOCKER_HOST: "unix:///path/to/socket" or "tcp://host:port".
    std::string host = "unix:///var/run/docker.sock";
    // Whether `host` came from the environment (for messages).
    bool hostFromEnvironment = false;
    // TLS with the client certificate and CA of `certPath`, the engine's certificate verified.
    bool tlsVerify = false;
    std::string certPath;
    // The API version requested, as "1.41"; the Debian engine (20.10) speaks 1.41.
    std::string apiVersion = "1.41";

    // Reads DOCKER_HOST (on Windows the default is WINDOWS_DEFAULT_DOCKER_HOST),
    // DOCKER_TLS_VERIFY, DOCKER_CERT_PATH (default ~/.docker, on Windows %USERPROFILE%\.docker
    // when HOME is not set) and DOCKER_API_VERSION.
    static DockerSettings fromEnvironment();
};

class DockerClient {
public:
    // Throws DockerError when `settings.host` is not a unix:// or tcp:// address.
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
    struct Answer {
        long status = 0;
        std::string body;
    };
    Answer _get(const std::string& pathAndQuery,
                const std::function<void(std::string_view)>* sink) const;
    std::string _where() const;

    DockerSettings _settings;
    std::string _baseUrl;
    std::string _socketPath;
};

// `text` with every byte outside A-Z, a-z, 0-9, '-', '_' and '~' written as %XX, so that it
// stays one path segment or one query value whatever it holds ('/', '?', '#', '.', '%').
std::string percentEncode(std::string_view text);

} // namespace tarvimedic
