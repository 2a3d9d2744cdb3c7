// Driver for bench/upload: uploads one archive with the library's uploadFile, messages to
// standard output, so that /usr/bin/time can measure the client alone.
#include "tarvimedic/net/upload.hpp"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::cerr << "usage: uploadbench ARCHIVE URL CA_FILE [TIMEOUT_SECONDS]\n";
        return 2;
    }
    tarvimedic::IOManager io;
    tarvimedic::UploadSettings settings{argv[2], argv[3], argc == 5 ? std::atol(argv[4]) : 180};
    tarvimedic::uploadFile(io, argv[1], "1234", settings);
    return 0;
}
