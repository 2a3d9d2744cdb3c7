// The secret masking of installation files and logs on any text, in each format and with
// pieces of any size: every line end stays where the line count needs it, text that is not
// UTF-8 goes through unchanged, and nothing crashes.

#include "fuzzsupport.hpp"

#include "tarvimedic/util/secrets/maskingreader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace {

// One file name per format the reader tells apart by name and content.
constexpr std::array<const char*, 7> fileNames = {"tarvi-services-config.yml",
                                                  "db.properties",
                                                  "settings.json",
                                                  "server.xml",
                                                  "app.config",
                                                  "server.log",
                                                  "credentials"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tarvimedic::fuzz::check;
    if (size < 2) {
        return 0;
    }
    // The first byte picks the file name and the size of each read, the second the piece size
    // (1 to 64 bytes, so that lines are cut into pieces).
    std::array<char, 64> buffer{};
    const char* fileName = fileNames[data[0] % fileNames.size()];
    const std::size_t readBytes = 1 + data[0] / fileNames.size() % buffer.size();
    const std::size_t pieceBytes = 1 + data[1] % 64;
    const std::string_view file = tarvimedic::fuzz::asText(data + 2, size - 2);

    std::size_t offered = 0;
    tarvimedic::secrets::MaskingReader reader(
        [&](std::span<char> buffer) {
            const std::size_t n = std::min(buffer.size(), file.size() - offered);
            std::memcpy(buffer.data(), file.data() + offered, n);
            offered += n;
            return n;
        },
        fileName, pieceBytes);
    std::string masked;
    for (;;) {
        const std::size_t n = reader.read(std::span(buffer.data(), readBytes));
        if (n == 0) {
            break;
        }
        masked.append(buffer.data(), n);
    }

    check(offered == file.size(), "the whole file is read");
    const auto count = [](std::string_view text, char c) {
        return std::count(text.begin(), text.end(), c);
    };
    check(count(masked, '\n') == count(file, '\n'), "every line feed stays");
    check(count(masked, '\r') == count(file, '\r'), "every carriage return stays");
    if (!tarvimedic::secrets::looksLikeText(file.substr(0, pieceBytes))) {
        check(masked == file, "a file that does not start as text goes through unchanged");
    }
    if (reader.maskedValues() == 0) {
        check(masked == file, "nothing changes where nothing was masked");
    }
    return 0;
}
