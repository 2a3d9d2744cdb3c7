#pragma once
// How the Docker client's requests reach the engine, whatever the address: libcurl over
// unix:// and tcp:// (curlenginetransport), Windows' named pipe over npipe://
// (pipeenginetransport). The client and the container collector above it see only this.

#include "tarvimedic/net/dockersettings.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarvimedic {

// The engine's answer: its HTTP status and, unless a sink took it, its body.
struct EngineAnswer {
    long status = 0;
    std::string body;
};

// Receives the body of a successful answer chunk by chunk, as it arrives.
using EngineSink = std::function<void(std::string_view chunk)>;

// How long connecting may take, and how long the engine may stay silent, before a request
// fails: the docker tools' usual minute.
inline constexpr int ENGINE_WAIT_LIMIT_SECONDS = 60;

class EngineTransport {
public:
    virtual ~EngineTransport() = default;

    // GET of `pathAndQuery` ("/v1.41/containers/web1/json"). The body of an answer with a
    // status from 200 to 299 goes to `sink`, when given, and is not kept; every other body is
    // kept in the answer. Throws DockerError naming the engine's address and its origin when
    // the engine cannot be reached, the exchange fails or a time limit runs out; Interrupted
    // on Ctrl+C; and whatever the sink throws.
    virtual EngineAnswer get(const std::string& pathAndQuery, const EngineSink* sink) const = 0;
};

// The transport for `settings.host`. Throws DockerError for an address that no transport of
// this system reaches, naming what is supported.
std::unique_ptr<EngineTransport> makeEngineTransport(const DockerSettings& settings);

// "the address (where it came from)", for messages.
std::string describeEngine(const DockerSettings& settings);

// "Cannot connect to the Docker Engine at {address (origin)}: {reason}. Is the Docker daemon
// running?"
DockerError cannotConnect(const DockerSettings& settings, const std::string& reason);

} // namespace tarvimedic
