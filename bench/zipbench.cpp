// The archive benchmark's driver: writes one archive of a directory tree with ZipWriter, as
// the archive layout does for a log directory.
// Usage: zipbench ARCHIVE DIRECTORY PREFIX

#include "tarvimedic/archive/zipwriter.hpp"
#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/util/interrupt.hpp"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: zipbench ARCHIVE DIRECTORY PREFIX\n";
        return 2;
    }
    tarvimedic::installInterruptHandler();
    try {
        tarvimedic::ZipWriter writer(argv[1]);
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
