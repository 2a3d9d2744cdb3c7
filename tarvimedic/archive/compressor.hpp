#pragma once
// Compressor decides what the diagnostic archive holds and under which names: every list of
// host paths in the `files` branch of the collected-data tree lands under the entry-name
// prefix made of the keys that lead to it, and the summary document "moledata.json", the JSON
// form of the whole tree, comes last.

#include "tarvimedic/archive/logfilter.hpp"
#include "tarvimedic/archive/zipwriter.hpp"
#include "tarvimedic/core/collected.hpp"
#include "tarvimedic/core/filesystem.hpp"
#include "tarvimedic/core/startparams.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace tarvimedic {

class Compressor {
public:
    // `moleData` is the `files` branch: a map whose members are lists of host paths or maps of
    // the same kind. `fs` and `zipWriter` default to new default instances.
    explicit Compressor(Json moleData, std::shared_ptr<FileSystem> fs = nullptr,
                        std::shared_ptr<ZipWriter> zipWriter = nullptr);

    // Writes the archive `archiveName`: the entries of `moleData`, then "moledata.json" holding
    // the JSON text of `data` (the tree's root map). Returns `archiveName`. When adding an entry
    // fails, the archive is closed without the summary and the error goes on.
    std::string compressData(const std::string& archiveName, const Json& data);

    // The bytes that the listed files and trees hold now (for progress; files that change or
    // cannot be examined are counted as they are found, or not at all).
    std::uint64_t inputBytes() const;

    Json moleData;
    std::shared_ptr<FileSystem> fs;
    std::shared_ptr<ZipWriter> zipWriter;
    // Applied to the paths of the "logs" branch when set; without it every log goes in whole.
    std::shared_ptr<LogFilter> logFilter;
    // Whose secrets are masked as they go in: the configuration files and collectibles (every
    // branch but "logs"), and the logs.
    SecretMasking masking;

protected:
    // Adds the entries of every list inside `filesDict`, in the map's order, under `prevKeys`
    // joined with the keys that lead to the list.
    void _compressDictOfFiles(const Json& filesDict, const std::string& prevKeys = "");

    // Adds one listed path under the prefix `innerPath`: a directory as a tree, never numbered;
    // a regular file under its base name, numbered when taken; anything else (missing, a
    // dangling link, a special file) adds nothing. With `logs`, the path is a log directory
    // (or a log file) and the log settings choose what of it goes in.
    void _zipHandler(const std::string& hostPath, const std::string& innerPath,
                     ZipWriter& zipWriter, LogFilter* logs = nullptr);
};

} // namespace tarvimedic
