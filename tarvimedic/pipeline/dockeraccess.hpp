#pragma once
// The container collector's way to containers in a real run: the Docker Engine client, a new
// one for every call, configured like the docker command (dockersettings.hpp), and
// the safe tar extraction.

#include "tarvimedic/install/tarvicollectordock.hpp"

namespace tarvimedic {

class DockerContainerAccess : public ContainerAccess {
public:
    std::optional<Json> inspect(const std::string& containerId) override;
    void copyToFile(const std::string& containerId, const std::string& containerDir,
                    const std::string& destinationPath) override;
    void extract(const std::string& archivePath, const std::string& destination) override;
};

} // namespace tarvimedic
