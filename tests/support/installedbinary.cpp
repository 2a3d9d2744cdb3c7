/*
 * Copies the built binary into a fresh temporary directory and runs it from there, with TMPDIR
 * pointed at a second temporary directory, so tests can inspect what a run leaves beside the
 * executable and in scratch space. Both run overloads end in runProcess: the argument-vector form
 * only packs its arguments into options first.
 */
#include "support/installedbinary.hpp"

#include "support/files.hpp"

#include <algorithm>
#include <filesystem>

namespace tarvimedic::test {

namespace stdfs = std::filesystem;

InstalledBinary::InstalledBinary()
    : _exeDir("tarvimedic-exe-")
    , _tmpDir("tarvimedic-tmp-") {
    _exe = (stdfs::path(_exeDir.path()) / "TarviMedic").string();
    stdfs::copy_file(TARVIMEDIC_BINARY, _exe);
}

ProcessResult InstalledBinary::run(const std::vector<std::string>& args,
                                   const std::string& stdinText) const {
    ProcessOptions options;
    options.argv = args;
    options.stdinText = stdinText;
    return run(std::move(options));
}

ProcessResult InstalledBinary::run(ProcessOptions options) const {
    // The executable goes in as argv[0], so callers pass only the arguments.
    options.argv.insert(options.argv.begin(), _exe);
    // try_emplace leaves a TMPDIR that the caller already set untouched.
    options.env.try_emplace("TMPDIR", _tmpDir.path());
    return runProcess(options);
}

std::vector<std::string> InstalledBinary::tmpLeftovers() const {
    return sortedNames(_tmpDir.path());
}

std::vector<std::string> InstalledBinary::archives() const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(_exeDir.path())) {
        const std::string name = entry.path().filename().string();
        // Any name containing ".zip" counts, wherever it appears, so "a.zip.part" does too.
        // Sorting makes comparisons independent of directory order.
        if (name.find(".zip") != std::string::npos) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::string::size_type begin = 0;
    // For example, "a\n\nb" gives {"a", "", "b"}, "a\n" gives only {"a"}, and an empty text gives
    // no lines.
    while (begin < text.size()) {
        const auto end = text.find('\n', begin);
        if (end == std::string::npos) {
            result.push_back(text.substr(begin));
            break;
        }
        result.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return result;
}

} // namespace tarvimedic::test
