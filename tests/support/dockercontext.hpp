#pragma once
// Docker contexts written the way `docker context create` stores them, for tests: the endpoint
// in contexts/meta/<sha256 of the name>/meta.json, TLS material in
// contexts/tls/<sha256 of the name>/docker/.

#include "support/files.hpp"
#include "tarvimedic/util/json.hpp"
#include "tarvimedic/util/sha256.hpp"

#include <map>
#include <string>

namespace tarvimedic::test {

// Writes context `name` with engine address `host` below the configuration directory
// `configDir`; `tlsFiles` maps ca.pem, cert.pem or key.pem to the content to store.
inline void writeDockerContext(const std::string& configDir, const std::string& name,
                               const std::string& host, bool skipTlsVerify = false,
                               const std::map<std::string, std::string>& tlsFiles = {}) {
    const std::string digest = sha256Hex(name);
    Json meta = {{"Name", name},
                 {"Metadata", Json::object()},
                 {"Endpoints", {{"docker", {{"Host", host}, {"SkipTLSVerify", skipTlsVerify}}}}}};
    writeFile(configDir + "/contexts/meta/" + digest + "/meta.json", meta.dump());
    for (const auto& [file, content] : tlsFiles) {
        writeFile(configDir + "/contexts/tls/" + digest + "/docker/" + file, content);
    }
}

} // namespace tarvimedic::test
