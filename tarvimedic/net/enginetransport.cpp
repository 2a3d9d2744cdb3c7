/*
 * Picks the transport for an engine address from its scheme and the host system, and builds the
 * messages that name the engine together with where its address came from.
 */
#include "tarvimedic/net/enginetransport.hpp"

#include "tarvimedic/core/filesystem.hpp"
#include "tarvimedic/net/curlenginetransport.hpp"
#include "tarvimedic/net/pipeenginetransport.hpp"

namespace tarvimedic {
namespace {

bool onWindows() {
    return FileSystem::hostFlavour() == paths::Flavour::nt;
}

// The addresses this system's transports reach. Windows builds of libcurl have no Unix
// sockets; named pipes exist only on Windows.
std::string supportedAddresses() {
    return onWindows() ? "npipe:// and tcp:// addresses" : "unix:// and tcp:// addresses";
}

} // namespace

std::string describeEngine(const DockerSettings& settings) {
    return settings.host + " (" + settings.origin + ")";
}

DockerError cannotConnect(const DockerSettings& settings, const std::string& reason) {
    return DockerError("Cannot connect to the Docker Engine at " + describeEngine(settings) + ": " +
                       reason + ". Is the Docker daemon running?");
}

std::unique_ptr<EngineTransport> makeEngineTransport(const DockerSettings& settings) {
    const std::string& host = settings.host;
    const bool pipe = host.starts_with("npipe://");
    const bool curl = host.starts_with("tcp://") || (host.starts_with("unix://") && !onWindows());
    if (pipe && onWindows()) {
        return std::make_unique<PipeEngineTransport>(settings);
    }
    if (curl) {
        return std::make_unique<CurlEngineTransport>(settings);
    }
    const std::string what =
        pipe ? " is a Windows named pipe, which exists only on Windows" : " is not supported";
    throw DockerError("The Docker Engine address " + describeEngine(settings) + what +
                      ": TarviMedic reaches the engine through " + supportedAddresses());
}

} // namespace tarvimedic
