// The tar extraction on any tar stream: the members land in the target directory or are
// skipped, or the archive is refused with a TarExtractError; nothing is ever written beside the
// target directory, and no symbolic link in it leads outside.

#include "fuzzsupport.hpp"

#include "tarvimedic/archive/tarextract.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace stdfs = std::filesystem;
using tarvimedic::fuzz::check;

// Whether `path` is `root` or lies below it, both lexically normal and absolute.
bool isWithin(const stdfs::path& path, const stdfs::path& root) {
    const stdfs::path relative = path.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

// Every symbolic link below `root` resolves, step by step from where it is stored, to a place
// below `root` (or to a place that does not exist, but whose existing part is below `root`).
void checkLinksStayInside(const stdfs::path& root) {
    std::error_code error;
    for (auto it = stdfs::recursive_directory_iterator(root, error);
         !error && it != stdfs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_symlink()) {
            continue;
        }
        const stdfs::path resolved = stdfs::weakly_canonical(it->path(), error);
        if (error == std::errc::too_many_symbolic_link_levels) {
            error.clear(); // a loop of links leads nowhere
            continue;
        }
        check(!error, "a stored link can be resolved");
        check(isWithin(resolved, root), "no symbolic link leads outside the target directory");
    }
    check(!error, "the extracted tree can be listed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The archive lives apart from `parent`, which holds nothing but the target directory.
    static tarvimedic::fuzz::ScratchFile archive("input.tar");
    static const tarvimedic::TempDirectory parent("tarvimedic-fuzz-tar-");
    const stdfs::path parentPath = stdfs::canonical(parent.path());
    const stdfs::path target = parentPath / "target";

    const std::string& archivePath = archive.write(tarvimedic::fuzz::asText(data, size));
    std::error_code error;
    stdfs::remove_all(target, error);
    check(!error, "the previous target directory is removed");
    stdfs::create_directory(target);

    try {
        tarvimedic::extractTarArchive(archivePath, target.string());
    } catch (const tarvimedic::TarExtractError& e) {
        check(std::string(e.what()).find(archivePath) != std::string::npos,
              "a refusal names the archive");
    }

    std::size_t besideTarget = 0;
    for (const auto& entry : stdfs::directory_iterator(parentPath)) {
        besideTarget += entry.path() != target ? 1 : 0;
    }
    check(besideTarget == 0, "nothing is written beside the target directory");
    check(stdfs::is_directory(stdfs::symlink_status(target)), "the target stays a directory");
    checkLinksStayInside(target);
    stdfs::remove_all(target, error);
    check(!error, "the extracted tree can be removed");
    return 0;
}
