#pragma once
// The collector of Tarvion servers that run in Docker containers: for each named container its
// inspect document, its configuration and log directories through its mounts on the host, and
// its installation directory copied out of the container into the run's scratch directory.

#include "tarvimedic/install/tarvicollector.hpp"
#include "tarvimedic/util/json.hpp"

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvimedic {

// The installation directory inside a container, sent to the engine in exactly this form.
inline constexpr std::string_view DEFAULT_DOCKER_INSTALL_DIR = "//usr//share//tarvi";
// The file, inside the scratch directory, that receives a container's installation directory.
inline constexpr std::string_view TEMPORARY_ARCHIVE_NAME = "installArchive.tar";
// The mount destination of the configuration directory.
inline constexpr std::string_view DOCKER_CONFIG_MOUNT = "/config";

inline constexpr std::string_view CONTAINER_NOT_FOUND_MESSAGE =
    "No container named {containerName} found, looking for other containers";
inline constexpr std::string_view VOLUME_LOCATIONS_ERROR_MESSAGE =
    "Error reading volume locations for container {containerName}, looking for other containers";
inline constexpr std::string_view CONFIG_DIRECTORY_NOT_ACCESSIBLE_MESSAGE =
    "config directory {path} could not be accessed";
inline constexpr std::string_view NO_LOGGING_DIRECTORIES_MESSAGE =
    "Container {containerName} did not have any associated logging directories";
inline constexpr std::string_view NO_CONTAINER_LOGS_FOUND_MESSAGE =
    "No container's logs were successfully found!";

// An inspect document whose mounts lack a key the collector reads ("Mounts", "Source",
// "Destination") or that has no mount at "/config".
class DockerMountsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How the container collector reaches containers. The run pipeline gives it the Docker Engine
// client and the tar extraction, which live beside this folder, not below it.
class ContainerAccess {
public:
    virtual ~ContainerAccess() = default;
    // The inspect document of the container `containerId` (an id or a name), members in the
    // engine's order, or no value when the engine knows no such container. Every other failure
    // is thrown.
    virtual std::optional<Json> inspect(const std::string& containerId) = 0;
    // Writes the tar archive of `containerDir` (sent as given) of the container to the file
    // `destinationPath`, chunk by chunk.
    virtual void copyToFile(const std::string& containerId, const std::string& containerDir,
                            const std::string& destinationPath) = 0;
    // Extracts the tar archive `archivePath` into the existing directory `destination`, keeping
    // every member inside it.
    virtual void extract(const std::string& archivePath, const std::string& destination) = 0;
};

class TarviCollectorDock : public TarviCollector {
public:
    // As TarviCollector's; `containers` is required (throws std::invalid_argument without it).
    TarviCollectorDock(std::string tempDir, std::shared_ptr<FileSystem> fs,
                       std::shared_ptr<YamlReader> yamlreader, std::shared_ptr<IOManager> io,
                       std::shared_ptr<ContainerAccess> containers);

    std::shared_ptr<ContainerAccess> containers;

    // Yes exactly for the installation type "docker", on any host.
    static bool isItMe(const std::string& installType);

    // Mount destination (inside the container) to mount source (on the host) of the container
    // being processed.
    std::map<std::string, std::string> mountMap;

    // For each container of `tarviContainerNames`, in order, that can be collected: the item
    // "files/collectibles/NAME" with its collectible files (inside the scratch directory);
    // then "container" (the pairs of name and inspect document), "files/config" and
    // "files/logs". Containers that the engine does not know, whose mounts cannot be read or
    // that have no log directory are reported and skipped. Throws BadInputError when no names
    // are given or no container could be collected. `autoSearch` is ignored. The items replace
    // an earlier call's in `data`; on a failure `data` is left as it was.
    CollectedItems collect(const Locations& tarviContainerNames, bool autoSearch = false) override;

    // The inspect document of the container `containerId`, or no value when the engine knows
    // no such container.
    std::optional<Json> _findDockerInfo(const std::string& containerId);

    // The mount map of an inspect document; throws DockerMountsError when "Mounts" is missing
    // or not a list, or a mount lacks a textual "Source" or "Destination".
    std::map<std::string, std::string> _findDockerMounts(const Json& docker_API_Inspect);

    // The configuration files directly in `path`, among "tarvi-services-config.yml",
    // "wcs.nix.yml" and "wcs.win.yml", in this order. A directory that is missing or may not be
    // listed is reported and gives none.
    std::vector<std::string> _tarviFiles(const std::string& path) override;

    // The host directory mounted at the path that the configuration file's log setting names
    // (exact text), or no value when no mount has that destination.
    std::optional<std::string> _findLoggingDirectory(const std::string& hostConfigPath) override;

    // A container has no default log directory: does nothing.
    void _appendDefaultLogDirectory(const std::string& installPath,
                                    std::vector<std::string>& logDirs) override;

    // Copies `containerDir` of the container into the scratch directory's TEMPORARY_ARCHIVE_NAME
    // and extracts it into a directory of this container's own there; returns that directory.
    std::string _retrieveCollectibles(const std::string& containerName,
                                      const std::string& containerDir);

    // Writes `containerDir` of container `containerID`, as a tar archive, to `destinationPath`
    // and returns `destinationPath`.
    std::string _retrieveFromContainer(const std::string& containerID,
                                       const std::string& containerDir,
                                       const std::string& destinationPath);

private:
    int _extractions = 0;
};

// Masks, in place, the secrets of how a container was started in its inspect document `inspect`
// and returns how many values were masked (secrets/secretrule.hpp gives the rule):
// - "Config"/"Env": the value of a variable whose name is a secret key (name and "=" kept), and
//   what the value rules find in the other values;
// - "Config"/"Cmd", "Config"/"Entrypoint", "Args" and "Path": what the value rules find in each
//   argument, and the argument after a flag ("--db-password") whose name is a secret key;
// - "Config"/"Labels": the value of a label whose key is a secret key, and what the value rules
//   find in the other values.
// Nothing else changes, member order included.
std::size_t maskInspectSecrets(Json& inspect);

} // namespace tarvimedic
