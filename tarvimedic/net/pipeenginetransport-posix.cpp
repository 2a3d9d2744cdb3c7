#include "tarvimedic/net/pipeenginetransport.hpp"

namespace tarvimedic {

// Never chosen here (makeEngineTransport refuses npipe:// first); refuses all the same.
PipeEngineTransport::PipeEngineTransport(DockerSettings settings)
    : _settings(std::move(settings)) {
    throw DockerError("The Docker Engine address " + describeEngine(_settings) +
                      " is a Windows named pipe, which exists only on Windows");
}

EngineAnswer PipeEngineTransport::get(const std::string&, const EngineSink*) const {
    throw DockerError("No named pipe on this system");
}

} // namespace tarvimedic
