#pragma once
// A small installation for runs of the program: a services configuration without a log setting,
// and a default logs directory with one log.

#include "tarvimedic/util/tempdirectory.hpp"

#include "support/files.hpp"

#include <string>

namespace tarvimedic::test {

struct SmallInstallation {
    TempDirectory root{"tarvimedic-inst-"};
    std::string dir = root.path() + "/tarvi";

    SmallInstallation() {
        writeFile(dir + "/tarvi-services-config.yml", "service:\n  port: 8443\n");
        writeFile(dir + "/logs/server.log", "2024-03-05 14:07:09 INFO started\n");
    }
    std::string configFile() const { return dir + "/tarvi-services-config.yml"; }
};

} // namespace tarvimedic::test
