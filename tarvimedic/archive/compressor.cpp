/*
 * Fills the archive from the files tree. compressData opens the writer, lets _compressDictOfFiles
 * walk the tree recursively and hand each listed path to _zipHandler, then writes the summary
 * last. The masking mode is set on the shared writer at each top-level key and stays for every
 * entry below it. inputBytes walks the same tree on its own to sum the sizes the listed files have
 * now.
 */
#include "tarvimedic/archive/compressor.hpp"

#include "tarvimedic/core/startparams.hpp"
#include "tarvimedic/util/defaultifnone.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/jsontext.hpp"

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace tarvimedic {

Compressor::Compressor(Json moleData, std::shared_ptr<FileSystem> fs,
                       std::shared_ptr<ZipWriter> zipWriter)
    : moleData(std::move(moleData))
    , fs(defaultIfNone(std::move(fs)))
    , zipWriter(defaultIfNone(std::move(zipWriter))) {}

std::string Compressor::compressData(const std::string& archiveName, const Json& data) {
    zipWriter->archiveName = archiveName;
    ZipWriter::Scope scope = zipWriter->open();
    _compressDictOfFiles(moleData);
    zipWriter->writestr("moledata.json", jsonText(data));
    scope.close();
    return archiveName;
}

void Compressor::_compressDictOfFiles(const Json& filesDict, const std::string& prevKeys) {
    for (const auto& [key, value] : filesDict.items()) {
        const std::string prefix = prevKeys.empty() ? key : fs->join(prevKeys, key);
        if (prevKeys.empty()) {
            // The mode is chosen only at the top level: "logs" takes masking.logs, any other key
            // such as "config" takes masking.files, and deeper keys inherit it.
            const bool mask = key == "logs" ? masking.logs : masking.files;
            zipWriter->masking = mask ? Masking::secrets : Masking::none;
        }
        if (value.is_object()) {
            _compressDictOfFiles(value, prefix);
        } else if (value.is_array()) {
            // Only the log directories of the top-level "logs" branch are filtered.
            LogFilter* logs = prevKeys.empty() && key == "logs" ? logFilter.get() : nullptr;
            for (const Json& hostPath : value) {
                _zipHandler(hostPath.get<std::string>(), prefix, *zipWriter, logs);
            }
        } else {
            // Strings, numbers and nulls all end the walk; the message names the full joined
            // prefix.
            throw std::invalid_argument("the files branch member \"" + prefix +
                                        "\" is neither a list nor a map");
        }
    }
}

void Compressor::_zipHandler(const std::string& hostPath, const std::string& innerPath,
                             ZipWriter& zipWriter, LogFilter* logs) {
    throwIfInterrupted();
    // Directories are tested first so they go in as trees; a path that is neither directory nor
    // regular file is skipped silently.
    if (fs->isdir(hostPath)) {
        zipWriter.recursiveZip(hostPath, innerPath, logs);
        return;
    }
    if (!fs->isfile(hostPath)) {
        return;
    }
    try {
        zipWriter.write(hostPath, fs->join(innerPath, fs->basename(hostPath)), Overwrite::no, logs);
    } catch (const std::filesystem::filesystem_error& error) {
        // A listed file that vanished since it was looked at is skipped, as one that was
        // already gone; every other failure goes on.
        if (error.code() != std::errc::no_such_file_or_directory ||
            utf8FromPath(error.path1()) != hostPath) {
            throw;
        }
    }
}

namespace {

std::uint64_t sizeOf(const std::string& path) {
    std::error_code error;
    // The error_code overload keeps a vanished or unreadable file from throwing; it simply counts
    // as 0 bytes.
    const std::uintmax_t size = std::filesystem::file_size(pathFromUtf8(path), error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

} // namespace

std::uint64_t Compressor::inputBytes() const {
    std::uint64_t total = 0;
    // Held in a std::function so that the lambda can call itself for nested maps.
    const std::function<void(const Json&)> add = [&](const Json& branch) {
        for (const auto& [key, value] : branch.items()) {
            if (value.is_object()) {
                add(value);
                continue;
            }
            // Scalars are skipped here rather than refused, unlike in _compressDictOfFiles.
            if (!value.is_array()) {
                continue;
            }
            for (const Json& item : value) {
                const std::string hostPath = item.get<std::string>();
                // Missing paths land here too and add 0 through sizeOf.
                if (!fs->isdir(hostPath)) {
                    total += sizeOf(hostPath);
                    continue;
                }
                fs->walk(hostPath, [&](WalkStep& step) {
                    for (const std::string& name : step.filenames) {
                        total += sizeOf(fs->join(step.dirpath, name));
                    }
                });
            }
        }
    };
    add(moleData);
    return total;
}

} // namespace tarvimedic
