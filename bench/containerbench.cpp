// The container benchmark's driver: copies a directory of a container as the container collector
// does, through the Docker Engine client into a tar file and then through the safe extraction.
// Usage: containerbench copy CONTAINER PATH TARFILE
//        containerbench extract TARFILE DIRECTORY
//        containerbench both CONTAINER PATH TARFILE DIRECTORY

#include "tarvimedic/pipeline/dockeraccess.hpp"
#include "tarvimedic/util/interrupt.hpp"

#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool copy = (mode == "copy" && argc == 5) || (mode == "both" && argc == 6);
    const bool extract = (mode == "extract" && argc == 4) || (mode == "both" && argc == 6);
    if (!copy && !extract) {
        std::cerr << "usage: containerbench copy CONTAINER PATH TARFILE\n"
                     "       containerbench extract TARFILE DIRECTORY\n"
                     "       containerbench both CONTAINER PATH TARFILE DIRECTORY\n";
        return 2;
    }
    tarvimedic::installInterruptHandler();
    try {
        tarvimedic::DockerContainerAccess access;
        if (copy) {
            access.copyToFile(argv[2], argv[3], argv[4]);
        }
        if (extract) {
            access.extract(mode == "both" ? argv[4] : argv[2], mode == "both" ? argv[5] : argv[3]);
        }
    } catch (const tarvimedic::Interrupted&) {
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "containerbench: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
