/*
 * Carries out the container collector's three operations. inspect and copyToFile each build a new
 * DockerClient from the environment, and extract passes the tar file to extractTarArchive.
 */
#include "tarvimedic/pipeline/dockeraccess.hpp"

#include "tarvimedic/archive/tarextract.hpp"
#include "tarvimedic/net/dockerclient.hpp"

namespace tarvimedic {

std::optional<Json> DockerContainerAccess::inspect(const std::string& containerId) {
    try {
        return DockerClient::fromEnvironment().inspectContainer(containerId);
    } catch (const ContainerNotFoundError&) {
        return std::nullopt;
    }
}

void DockerContainerAccess::copyToFile(const std::string& containerId,
                                       const std::string& containerDir,
                                       const std::string& destinationPath) {
    DockerClient::fromEnvironment().archiveToFile(containerId, containerDir, destinationPath);
}

void DockerContainerAccess::extract(const std::string& archivePath,
                                    const std::string& destination) {
    extractTarArchive(archivePath, destination);
}

} // namespace tarvimedic
