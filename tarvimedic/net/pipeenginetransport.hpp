#pragma once
// The engine over a Windows named pipe (npipe:////./pipe/docker_engine, Docker Desktop's
// default): the pipe opened for overlapped I/O, waited for while every instance is busy, and
// HTTP/1.1 spoken over it (httpstream). Elsewhere the address is refused: named pipes of this
// kind exist only on Windows.

#include "tarvimedic/net/enginetransport.hpp"

namespace tarvimedic {

class PipeEngineTransport : public EngineTransport {
public:
    // Throws DockerError when `settings.host` names no pipe, or on a system without them.
    explicit PipeEngineTransport(DockerSettings settings);

    EngineAnswer get(const std::string& pathAndQuery, const EngineSink* sink) const override;

    // The pipe's path in Windows' form: "npipe:////./pipe/docker_engine" gives
    // "\\.\pipe\docker_engine"; empty when the address names none.
    static std::string pipePath(const std::string& host);

private:
    DockerSettings _settings;
    std::string _path;
};

} // namespace tarvimedic
