// ZIP entry naming on any host path of either flavour: the entry name is relative, uses '/',
// holds no NUL, and its headers carry it exactly with the right UTF-8 flag.

#include "fuzzsupport.hpp"

#include "tarvimedic/archive/zipformat.hpp"
#include "tarvimedic/archive/zipwriter.hpp"
#include "tarvimedic/util/utf8.hpp"

#include <algorithm>
#include <stdexcept>

namespace {

using tarvimedic::fuzz::check;

// Reads the little-endian 16-bit field at byte offset `at`: the bytes 0x34 0x12 give 0x1234. The
// caller must keep at + 1 inside `bytes`.
unsigned little16(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view wanted = tarvimedic::fuzz::asText(data, size);
    for (const auto flavour : {tarvimedic::paths::Flavour::posix, tarvimedic::paths::Flavour::nt}) {
        // The same raw input is named once per flavour. Only the nt flavour is required to fold
        // '\\' separators, as the check below shows.
        const std::string name = tarvimedic::zipEntryName(flavour, wanted);
        check(name.find('\0') == std::string::npos, "no NUL in an entry name");
        check(!name.starts_with('/'), "entry names are relative");
        if (flavour == tarvimedic::paths::Flavour::nt) {
            check(name.find('\\') == std::string::npos, "entry names use '/'");
        }
        const bool utf8 = tarvimedic::isValidUtf8(name);
        const bool ascii = std::all_of(name.begin(), name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        const std::uint16_t flags = tarvimedic::zip::nameFlags(name);
        // The flag must be set exactly when the name is valid UTF-8 and holds a byte of 0x80 or
        // above. Pure ASCII names and invalid byte strings both leave it clear.
        check(((flags & tarvimedic::zip::FLAG_UTF8_NAME) != 0) == (utf8 && !ascii),
              "the UTF-8 flag marks UTF-8 names that are not ASCII");
        tarvimedic::zip::EntryRecord entry;
        entry.name = name;
        try {
            // The entry carries only a name here. Header building is the step that may refuse an
            // oversized name, so both header builds sit inside the try.
            const std::string local = tarvimedic::zip::localHeader(entry);
            check(local.size() == tarvimedic::zip::LOCAL_HEADER_FIXED_SIZE + name.size() +
                                      tarvimedic::zip::LOCAL_EXTRA_SIZE,
                  "the local header's length");
            // In a ZIP local file header the name length sits at offset 26 and the name starts at
            // offset 30, the end of its fixed part. In the central directory header these offsets
            // are 28 and 46.
            check(little16(local, 26) == name.size(), "the local header's name length");
            check(local.compare(30, name.size(), name) == 0, "the local header's name");
            const std::string central = tarvimedic::zip::centralHeader(entry);
            check(little16(central, 28) == name.size(), "the central header's name length");
            check(central.compare(46, name.size(), name) == 0, "the central header's name");
        } catch (const std::length_error&) {
            // A name longer than 0xFFFF bytes cannot fit the 16-bit length field. Either exception
            // type counts as the refusal, but only for such names.
            check(name.size() > 0xFFFF, "only a name too long for the field is refused");
        } catch (const std::invalid_argument&) {
            check(name.size() > 0xFFFF, "only a name too long for the field is refused");
        }
    }
    return 0;
}
