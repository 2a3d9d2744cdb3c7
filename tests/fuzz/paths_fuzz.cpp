// The path operations of both flavours on any texts (the input split at NUL bytes): normpath is
// idempotent, relpath and join undo each other, and nothing throws but the documented errors.

#include "fuzzsupport.hpp"

#include "tarvimedic/util/paths.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace {

using tarvimedic::fuzz::check;
namespace paths = tarvimedic::paths;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void exercise(paths::Flavour flavour, const std::string& a, const std::string& b) {
    const std::string normal = paths::normpath(flavour, a);
    check(!normal.empty(), "normpath gives a path");
    try {
        const std::string common = paths::commonpath(flavour, {a, b});
        (void)common;
    } catch (const std::invalid_argument&) {
    }
    // No nt file name holds ':'. A step such as "c:x" reads as a drive once it leads the path
    // (after "a/../" is folded, or when joined), as in Python's ntpath, so the invariants below
    // hold only for real names.
    const auto holdsColonStep = [flavour](const std::string& path) {
        return flavour == paths::Flavour::nt &&
               paths::splitdrive(flavour, path).second.find(':') != std::string::npos;
    };
    if (holdsColonStep(a) || holdsColonStep(b)) {
        return;
    }
    check(paths::normpath(flavour, normal) == normal, "normpath is idempotent");
    check(paths::join(flavour, {paths::dirname(flavour, a), paths::basename(flavour, a)}).size() >=
              paths::basename(flavour, a).size(),
          "dirname and basename join");

    // relpath from an absolute start to an absolute path, joined back onto the start, names
    // the same place.
    const std::string cwd = flavour == paths::Flavour::posix ? "/cwd" : "C:\\cwd";
    try {
        const std::string start = paths::normpath(flavour, paths::join(flavour, {cwd, b}));
        const std::string target = paths::normpath(flavour, paths::join(flavour, {cwd, a}));
        if (a.empty() || start.starts_with("//") || target.starts_with("//") ||
            start.starts_with("\\\\") || target.starts_with("\\\\")) {
            return; // a UNC share or the posix "//" root: relpath treats them as the drive
        }
        if (!paths::isabs(flavour, start) || !paths::isabs(flavour, target)) {
            return; // "D:x" on another drive than cwd's: relpath takes that drive's root as its cwd
        }
        const std::string rel = paths::relpath(flavour, a, b, cwd);
        check(!rel.empty(), "relpath gives a path");
        const std::string back = paths::normpath(flavour, paths::join(flavour, {start, rel}));
        if (flavour == paths::Flavour::nt) {
            check(lower(back) == lower(target), "join(start, relpath) comes back (nt)");
        } else {
            check(back == target, "join(start, relpath) comes back (posix)");
        }
    } catch (const std::invalid_argument&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = tarvimedic::fuzz::splitAtNul(tarvimedic::fuzz::asText(data, size));
    const std::string a = parts[0];
    const std::string b = parts.size() > 1 ? parts[1] : "";
    for (const auto flavour : {paths::Flavour::posix, paths::Flavour::nt}) {
        exercise(flavour, a, b);
        exercise(flavour, b, a);
    }
    return 0;
}
