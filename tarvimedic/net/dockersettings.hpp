#pragma once
// Where the Docker Engine is and how to reach it, resolved the way the docker command resolves
// it: DOCKER_HOST; else the context named by DOCKER_CONTEXT; else the current context of the
// configuration file config.json in DOCKER_CONFIG (default ~/.docker, on Windows
// %USERPROFILE%\.docker). A context's endpoint comes from contexts/meta/<sha256 of its
// name>/meta.json, its TLS material from contexts/tls/<sha256 of its name>/docker/. The context
// named "default", or none, is the platform's default address, where DOCKER_TLS_VERIFY and
// DOCKER_CERT_PATH apply as they do with DOCKER_HOST.

#include <stdexcept>
#include <string>

namespace tarvimedic {

// A failure of the engine, of reaching it or of finding out where it is. `status` is the
// engine's HTTP status, or 0 when no answer came.
class DockerError : public std::runtime_error {
public:
    explicit DockerError(const std::string& message, long status = 0)
        : std::runtime_error(message)
        , status(status) {}

    long status;
};

// The engine's default address on Windows (Docker Desktop) and elsewhere.
inline constexpr const char* WINDOWS_DEFAULT_DOCKER_HOST = "npipe:////./pipe/docker_engine";
inline constexpr const char* POSIX_DEFAULT_DOCKER_HOST = "unix:///var/run/docker.sock";

// TLS towards an engine reached over tcp://.
struct DockerTls {
    bool enabled = false;
    // Whether the engine's certificate is checked. Off only for a context that says
    // SkipTLSVerify, as the docker command does.
    bool verifyEngine = true;
    // PEM files; empty when there is none (no CA file: the system's trusted certificates).
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    // Where the files came from, for messages: "context \"remote\"", "DOCKER_CERT_PATH", or
    // the configuration directory.
    std::string origin;
};

struct DockerSettings {
    // "unix:///path/to/socket", "tcp://host:port" or "npipe:////./pipe/name".
    std::string host = POSIX_DEFAULT_DOCKER_HOST;
    // Where `host` came from, for messages: "DOCKER_HOST", a context and its file, or the
    // default.
    std::string origin = "the default address";
    DockerTls tls;
    // The API version requested, as "1.41"; the Debian engine (20.10) speaks 1.41.
    std::string apiVersion = "1.41";

    // The settings that the process environment and the files it names give. Throws
    // DockerError for a configuration or context file that cannot be read or is broken, and
    // for a context that does not exist.
    static DockerSettings fromEnvironment();
};

// The environment variables that decide the settings (empty: not set), and the host's kind.
struct DockerEnvironment {
    std::string dockerHost;
    std::string dockerContext;
    std::string dockerConfig;
    std::string tlsVerify;
    std::string certPath;
    std::string apiVersion;
    // The user's home directory: HOME, or on Windows USERPROFILE.
    std::string home;
    bool windows = false;

    static DockerEnvironment fromProcess();
};

// The settings that `environment` gives, reading config.json and the context's files from the
// configuration directory it names. Throws as DockerSettings::fromEnvironment.
DockerSettings resolveDockerSettings(const DockerEnvironment& environment);

} // namespace tarvimedic
