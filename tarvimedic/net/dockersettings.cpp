#include "tarvimedic/net/dockersettings.hpp"

#include "tarvimedic/core/filesystem.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/json.hpp"
#include "tarvimedic/util/readfile.hpp"
#include "tarvimedic/util/sha256.hpp"

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <system_error>

namespace tarvimedic {
namespace {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// `base` followed by `parts`, each after the host's separator.
std::string joinPath(const DockerEnvironment& environment, std::string base,
                     std::initializer_list<std::string_view> parts) {
    const char separator = environment.windows ? '\\' : '/';
    for (const std::string_view part : parts) {
        if (!base.empty() && base.back() != separator && base.back() != '/') {
            base += separator;
        }
        base += part;
    }
    return base;
}

// DOCKER_CONFIG, or the user's home directory's ".docker"; empty when neither is known.
std::string configDirectory(const DockerEnvironment& environment) {
    if (!environment.dockerConfig.empty()) {
        return environment.dockerConfig;
    }
    return environment.home.empty() ? std::string()
                                    : joinPath(environment, environment.home, {".docker"});
}

// A configuration or context file that cannot serve: `what` names it ("the Docker configuration
// file"), `reason` says why.
[[noreturn]] void refuseFile(const std::string& what, const std::string& path,
                             const std::string& reason) {
    throw DockerError("Cannot use " + what + " " + path + ": " + reason);
}

// The JSON object in the file at `path`, or none when there is no such file.
std::optional<Json> readJsonObject(const std::string& path, const std::string& what) {
    std::string text;
    try {
        text = readWholeFile(path);
    } catch (const std::system_error& e) {
        if (e.code() == std::errc::no_such_file_or_directory) {
            return std::nullopt;
        }
        refuseFile(what, path, e.code().message());
    }
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::parse_error& e) {
        refuseFile(what, path, "not valid JSON (at byte " + std::to_string(e.byte) + ")");
    }
    if (!document.is_object()) {
        refuseFile(what, path, "it holds no JSON object");
    }
    return document;
}

// A file that the docker command would use when it is there: true for a regular file, false
// when nothing is at `path`; an error for anything else.
bool isPresentFile(const std::string& path) {
    FileStatus status;
    const std::error_code error = fileStatus(path, status);
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
        return false;
    }
    if (error) {
        refuseFile("the Docker TLS file", path, error.message());
    }
    if (!status.isRegular) {
        refuseFile("the Docker TLS file", path, "it is not a regular file");
    }
    return true;
}

// The client certificate in `tlsDir`: cert.pem with key.pem when both are there, none when
// neither is; one without the other is an error naming `label`.
void applyClientCertificate(const DockerEnvironment& environment, const std::string& tlsDir,
                            const std::string& label, DockerTls& tls) {
    const std::string cert = joinPath(environment, tlsDir, {"cert.pem"});
    const std::string key = joinPath(environment, tlsDir, {"key.pem"});
    const bool hasCert = isPresentFile(cert);
    const bool hasKey = isPresentFile(key);
    if (hasCert != hasKey) {
        throw DockerError("The TLS material of " + label + " in " + tlsDir + " has " +
                          (hasCert ? "cert.pem but no key.pem" : "key.pem but no cert.pem"));
    }
    tls.certFile = hasCert ? cert : "";
    tls.keyFile = hasKey ? key : "";
}

// DOCKER_TLS_VERIFY with ca.pem from DOCKER_CERT_PATH (default: the configuration directory),
// and cert.pem and key.pem from there when they are there (the docker command passes over
// missing ones), as the docker command applies them outside named contexts.
void applyTlsVariables(const DockerEnvironment& environment, const std::string& configDir,
                       DockerSettings& settings) {
    // As the docker command line: any non-empty value switches verification on.
    if (environment.tlsVerify.empty()) {
        return;
    }
    const bool byVariable = !environment.certPath.empty();
    const std::string certPath = byVariable ? environment.certPath : configDir;
    settings.tls.enabled = true;
    settings.tls.origin = byVariable ? "DOCKER_CERT_PATH"
                                     : "the Docker configuration directory (DOCKER_TLS_VERIFY "
                                       "without DOCKER_CERT_PATH)";
    settings.tls.caFile = joinPath(environment, certPath, {"ca.pem"});
    applyClientCertificate(environment, certPath, settings.tls.origin, settings.tls);
}

DockerSettings baseSettings(const DockerEnvironment& environment) {
    DockerSettings settings;
    settings.host = environment.windows ? WINDOWS_DEFAULT_DOCKER_HOST : POSIX_DEFAULT_DOCKER_HOST;
    if (!environment.apiVersion.empty()) {
        settings.apiVersion = environment.apiVersion;
    }
    return settings;
}

// The context chosen by DOCKER_CONTEXT or by config.json's currentContext, and how.
struct ContextChoice {
    std::string name;
    std::string how; // "from DOCKER_CONTEXT", "from currentContext in /home/u/.docker/config.json"
};

std::optional<ContextChoice> chooseContext(const DockerEnvironment& environment,
                                           const std::string& configFile) {
    if (!environment.dockerContext.empty()) {
        return ContextChoice{environment.dockerContext, "from DOCKER_CONTEXT"};
    }
    if (configFile.empty()) {
        return std::nullopt;
    }
    const std::string what = "the Docker configuration file";
    const std::optional<Json> config = readJsonObject(configFile, what);
    if (!config || !config->contains("currentContext")) {
        return std::nullopt;
    }
    const Json& current = config->at("currentContext");
    if (!current.is_string()) {
        refuseFile(what, configFile, "its currentContext is not a text");
    }
    if (current.get<std::string>().empty()) {
        return std::nullopt;
    }
    return ContextChoice{current.get<std::string>(), "from currentContext in " + configFile};
}

// The endpoint member `name` of the context file's Endpoints.docker, or null when absent.
const Json* endpointMember(const Json& meta, const char* name) {
    const auto endpoints = meta.find("Endpoints");
    if (endpoints == meta.end() || !endpoints->is_object()) {
        return nullptr;
    }
    const auto docker = endpoints->find("docker");
    if (docker == endpoints->end() || !docker->is_object()) {
        return nullptr;
    }
    const auto member = docker->find(name);
    return member == docker->end() ? nullptr : &*member;
}

// The TLS material of a context: any of ca.pem, cert.pem and key.pem in its TLS directory.
void applyContextTls(const DockerEnvironment& environment, const std::string& tlsDir,
                     const std::string& name, const std::string& label, DockerSettings& settings) {
    const std::string ca = joinPath(environment, tlsDir, {"ca.pem"});
    const bool hasCa = isPresentFile(ca);
    applyClientCertificate(environment, tlsDir, label, settings.tls);
    if (hasCa || !settings.tls.certFile.empty()) {
        settings.tls.enabled = true;
    }
    settings.tls.caFile = hasCa ? ca : "";
    settings.tls.origin = "context \"" + name + "\"";
}

DockerSettings contextSettings(const DockerEnvironment& environment, const std::string& configDir,
                               const ContextChoice& choice) {
    const std::string label = "Docker context \"" + choice.name + "\" (" + choice.how + ")";
    if (configDir.empty()) {
        throw DockerError("The " + label +
                          " cannot be found: neither DOCKER_CONFIG nor the home directory is set");
    }
    // The docker command keeps each context under the digest of its name, so that any name
    // makes one safe directory name.
    const std::string digest = sha256Hex(choice.name);
    const std::string metaFile =
        joinPath(environment, configDir, {"contexts", "meta", digest, "meta.json"});
    const std::string what = "the file of the " + label;
    const std::optional<Json> meta = readJsonObject(metaFile, what);
    if (!meta) {
        throw DockerError("The " + label + " does not exist: there is no " + metaFile);
    }
    const Json* host = endpointMember(*meta, "Host");
    if (host == nullptr || !host->is_string() || host->get<std::string>().empty()) {
        refuseFile(what, metaFile, "it names no engine address (Endpoints.docker.Host)");
    }
    const Json* skip = endpointMember(*meta, "SkipTLSVerify");
    if (skip != nullptr && !skip->is_boolean()) {
        refuseFile(what, metaFile, "its Endpoints.docker.SkipTLSVerify is neither true nor false");
    }
    DockerSettings settings = baseSettings(environment);
    settings.host = host->get<std::string>();
    settings.origin = "context \"" + choice.name + "\" " + choice.how + "; endpoint in " + metaFile;
    applyContextTls(environment,
                    joinPath(environment, configDir, {"contexts", "tls", digest, "docker"}),
                    choice.name, label, settings);
    if (skip != nullptr && skip->get<bool>()) {
        settings.tls.enabled = true;
        settings.tls.verifyEngine = false;
    }
    return settings;
}

} // namespace

DockerEnvironment DockerEnvironment::fromProcess() {
    DockerEnvironment environment;
    environment.windows = FileSystem::hostFlavour() == paths::Flavour::nt;
    environment.dockerHost = environmentValue("DOCKER_HOST");
    environment.dockerContext = environmentValue("DOCKER_CONTEXT");
    environment.dockerConfig = environmentValue("DOCKER_CONFIG");
    environment.tlsVerify = environmentValue("DOCKER_TLS_VERIFY");
    environment.certPath = environmentValue("DOCKER_CERT_PATH");
    environment.apiVersion = environmentValue("DOCKER_API_VERSION");
    environment.home = environmentValue(environment.windows ? "USERPROFILE" : "HOME");
    return environment;
}

DockerSettings resolveDockerSettings(const DockerEnvironment& environment) {
    const std::string configDir = configDirectory(environment);
    DockerSettings settings = baseSettings(environment);
    if (!environment.dockerHost.empty()) {
        settings.host = environment.dockerHost;
        settings.origin = "DOCKER_HOST";
        applyTlsVariables(environment, configDir, settings);
        return settings;
    }
    const std::string configFile =
        configDir.empty() ? std::string() : joinPath(environment, configDir, {"config.json"});
    const std::optional<ContextChoice> choice = chooseContext(environment, configFile);
    if (choice && choice->name != "default") {
        return contextSettings(environment, configDir, *choice);
    }
    if (choice) {
        settings.origin = "the default address of context \"default\" " + choice->how;
    } else {
        settings.origin = "the default address; no DOCKER_HOST, DOCKER_CONTEXT or currentContext" +
                          (configFile.empty() ? std::string() : " in " + configFile);
    }
    applyTlsVariables(environment, configDir, settings);
    return settings;
}

DockerSettings DockerSettings::fromEnvironment() {
    return resolveDockerSettings(DockerEnvironment::fromProcess());
}

} // namespace tarvimedic
