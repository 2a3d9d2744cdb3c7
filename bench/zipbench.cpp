// The archive benchmark's driver: writes one archive of a directory tree with ZipWriter, as
// the archive layout does for a log directory.
// Usage: zipbench ARCHIVE DIRECTORY PREFIX [--mask-secrets]
// With --mask-secrets the files' secrets are masked as they go in, as "maskSecretsInLogs" does.

#include "tarvimedic/archive/zipwriter.hpp"
#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/util/interrupt.hpp"

#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    const bool mask = argc == 5 && std::string(argv[4]) == "--mask-secrets";
    if (argc != 4 && !mask) {
        std::cerr << "usage: zipbench ARCHIVE DIRECTORY PREFIX [--mask-secrets]\n";
        return 2;
    }
    tarvimedic::installInterruptHandler();
    try {
        tarvimedic::ZipWriter writer(argv[1]);
        writer.masking = mask ? tarvimedic::Masking::secrets : tarvimedic::Masking::none;
        auto scope = writer.open();
        writer.recursiveZip(argv[2], argv[3]);
        scope.close();
    } catch (const tarvimedic::Interrupted&) {
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "zipbench: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
