/*
 * Runs one whole pass. start picks the collector whose isItMe accepts the install type, collects
 * into a scratch directory and masks secrets in container inspect documents. It then compresses
 * into a zip built in a second scratch directory, delivers it to the output directory, and uploads
 * it unless offline mode is on. A cancellation scope tied to the stop token lasts for the whole of
 * start. Only installation-not-found and collection errors become CANCELED or FAILED; any other
 * exception leaves start. Upload failures are reported, become Delivery::failed and are mentioned
 * in the closing line, but the run still returns FINISHED.
 */
#include "tarvimedic/pipeline/tarvimedic.hpp"

#include "tarvimedic/archive/archivedelivery.hpp"
#include "tarvimedic/archive/compressor.hpp"
#include "tarvimedic/collect/collector.hpp"
#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/install/tarvicollectordock.hpp"
#include "tarvimedic/install/tarvicollectorlocal.hpp"
#include "tarvimedic/pipeline/dockeraccess.hpp"
#include "tarvimedic/util/cancellation.hpp"
#include "tarvimedic/util/defaultifnone.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/localtime.hpp"
#include "tarvimedic/util/textformat.hpp"

#include <cstdio>
#include <ctime>

namespace tarvimedic {

namespace {

// Kind must offer a static isItMe and a constructor taking (tempDir, fs, pointer, io). Each make
// call builds a fresh collector.
template <class Kind> CollectorKind collectorKind(std::string name) {
    return {std::move(name), Kind::isItMe,
            [](const std::string& tempDir, std::shared_ptr<IOManager> io,
               std::shared_ptr<FileSystem> fs) -> std::shared_ptr<InstallationCollector> {
                return std::make_shared<Kind>(tempDir, std::move(fs), nullptr, std::move(io));
            }};
}

// Differs from collectorKind only in also handing each new collector its own
// DockerContainerAccess.
CollectorKind dockCollectorKind() {
    return {"TarviCollectorDock", TarviCollectorDock::isItMe,
            [](const std::string& tempDir, std::shared_ptr<IOManager> io,
               std::shared_ptr<FileSystem> fs) -> std::shared_ptr<InstallationCollector> {
                return std::make_shared<TarviCollectorDock>(
                    tempDir, std::move(fs), nullptr, std::move(io),
                    std::make_shared<DockerContainerAccess>());
            }};
}

} // namespace

const std::vector<CollectorKind>& COLLECTORS() {
    // Order decides ties: _retrieveEnvironCollector takes the first kind whose isItMe accepts the
    // type, so the dock kind is tried before Win and Nix. The list is built once, on the first
    // call.
    static const std::vector<CollectorKind> kinds = {
        dockCollectorKind(),
        collectorKind<TarviCollectorWin>("TarviCollectorWin"),
        collectorKind<TarviCollectorNix>("TarviCollectorNix"),
    };
    return kinds;
}

UploadSettings portalSettings() {
    UploadSettings settings;
    settings.url = URL_BASE;
    settings.caFile = buildconfig::PORTAL_CA_FILE;
    return settings;
}

std::string start(const StartParams& startparams, std::shared_ptr<FileSystem> fs,
                  const UploadSettings& portal, std::stop_token stop) {
    const CancellationScope cancellation(std::move(stop));
    fs = defaultIfNone(std::move(fs));
    IOManager& io = *startparams.io;
    if (startparams.offlineMode) {
        io.output(OFFLINE_MODE_MSG);
    }
    // A missing ticket number is rendered from a null Json.
    const std::string ticket = ticketText(startparams.ticketNumber.value_or(Json()));
    try {
        // The scratch directory lives until the try block ends, so collected files stay readable
        // through compression and upload.
        const TempDirectory scratch = _createTempLocation();
        io.output(COLLECTING_DATA_MSG);
        NestedData tree = _collect(fs, startparams.io, startparams.tarviDirs, scratch.path(),
                                   startparams.autoSearch, startparams.targetInstallationType);
        // The inspect documents are part of the summary entry, one file of the archive.
        const std::size_t inDocuments =
            startparams.secretMasking.files ? _maskContainerSecrets(tree) : 0;
        io.output(COMPRESSING_DATA_MSG);
        ArchiveFacts facts;
        MaskingTally masked;
        const std::string archive =
            _compress(fs, tree, ticket, startparams.outputDirectory, &io, startparams.logSelection,
                      &facts, startparams.secretMasking, &masked);
        const Delivery delivery = _catapult(io, archive, ticket, startparams, portal);
        io.note(closingLine(facts, delivery, portal.url + URL_PARAM + ticket));
        // Values masked in inspect documents are added to the writer's tally. They all live in one
        // archive entry, so they add at most one file. Example: 3 such values and a tally of 5
        // values in 2 files give "8 values masked in 3 files".
        masked.values += inDocuments;
        masked.files += inDocuments > 0 ? 1 : 0;
        if (masked.values > 0) {
            io.note(maskedSecretsText(masked));
        }
    } catch (const TarviInstallNotFoundError& e) {
        io.warn(std::string(e.what()) + "\n" + RESTART_AND_SPECIFY_MSG);
        return CANCELED;
    } catch (const TarviCollectionError& e) {
        io.error(std::string(e.what()) + "\n" + describe(e.inner));
        return FAILED;
    }
    return FINISHED;
}

const CollectorKind& _retrieveEnvironCollector(const std::string& installType) {
    for (const CollectorKind& kind : COLLECTORS()) {
        if (kind.isItMe(installType)) {
            return kind;
        }
    }
    // Not caught in start, so an unknown install type leaves start as an exception.
    throw EnvironmentError(INVALID_ENVIRONMENT_MSG);
}

NestedData _collect(std::shared_ptr<FileSystem> fs, std::shared_ptr<IOManager> io,
                    const Locations& tarviDirs, const std::string& tempDir, bool autoSearch,
                    const std::string& installType) {
    const CollectorKind& kind = _retrieveEnvironCollector(installType);
    Collector collector(nullptr, nullptr, kind.make(tempDir, std::move(io), std::move(fs)));
    return collector.collectData(tarviDirs, autoSearch);
}

std::string archiveTimeStamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // Example: 12:00:05.25 gives "..._12-00-05.250000"; an instant on a whole second gets no
    // fraction.
    const auto seconds = time_point_cast<std::chrono::seconds>(when);
    const auto micros = duration_cast<microseconds>(when - seconds).count();
    const std::time_t t = system_clock::to_time_t(seconds);
    const std::tm local = localTime(t);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    std::string stamp = text;
    if (micros != 0) {
        std::snprintf(text, sizeof text, ".%06lld", static_cast<long long>(micros));
        stamp += text;
    }
    return stamp;
}

std::string archiveFileName(const std::string& timeStamp, const std::string& ticketText,
                            const FileSystem& fs) {
    // A configured ticket may hold any text; keep the archive inside the output directory.
    const bool windows = fs.flavour() == paths::Flavour::nt;
    // On Windows the reserved name characters and bytes below 0x20 become '_'; elsewhere only '/'
    // and NUL do. Example: "A/B:1" gives "A_B:1" on POSIX and "A_B_1" on Windows.
    const std::string forbidden = windows ? "<>:\"/\\|?*" : "/";
    std::string safeTicket = ticketText;
    for (char& c : safeTicket) {
        const bool control = windows && static_cast<unsigned char>(c) < 0x20;
        if (c == '\0' || control || forbidden.find(c) != std::string::npos) {
            c = '_';
        }
    }
    const std::string head = "TarviMedic-" + timeStamp + "_";
    const std::string tail = ".zip";
    // room is the number of bytes left for the ticket under MAX_ARCHIVE_NAME_BYTES once the head
    // and ".zip" are counted. It is 0 when they already fill the limit.
    const std::size_t room = MAX_ARCHIVE_NAME_BYTES > head.size() + tail.size()
                                 ? MAX_ARCHIVE_NAME_BYTES - head.size() - tail.size()
                                 : 0;
    if (safeTicket.size() > room) {
        // A ticket too long for a file name: keep its beginning, never half a UTF-8 character.
        std::size_t cut = room;
        // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut lands on a character's
        // first byte, which is then dropped too. Example: room 10 with "é" in bytes 9 and 10 gives
        // cut 9. safeTicket[cut] is in range because size > room >= cut.
        while (cut > 0 && (static_cast<unsigned char>(safeTicket[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        safeTicket.resize(cut);
    }
    return head + safeTicket + tail;
}

std::size_t _maskContainerSecrets(NestedData& nestedData) {
    std::size_t count = 0;
    const auto containers = nestedData.data.find("container");
    if (containers == nestedData.data.end() || !containers->is_array()) {
        return 0;
    }
    // Only two-element arrays are treated as pairs, and their second element is the inspect
    // document; other shapes are skipped.
    for (Json& pair : *containers) {
        if (pair.is_array() && pair.size() == 2) {
            count += maskInspectSecrets(pair[1]);
        }
    }
    return count;
}

std::string maskedSecretsText(const MaskingTally& masked) {
    // The singular is used only for exactly 1, so 0 reads "0 values masked in 0 files".
    return groupedNumber(masked.values) + (masked.values == 1 ? " value" : " values") +
           " masked in " + groupedNumber(masked.files) + (masked.files == 1 ? " file" : " files");
}

std::string _compress(const std::shared_ptr<FileSystem>& fs, NestedData& nestedData,
                      const std::string& ticketNumberString, const std::string& outputDirectory,
                      IOManager* io, const LogSelection& logSelection, ArchiveFacts* facts,
                      SecretMasking masking, MaskingTally* masked) {
    // One name serves both the scratch file and the target, so the delivered file keeps the name
    // it was built with.
    const std::string name = archiveFileName(archiveTimeStamp(), ticketNumberString, *fs);
    std::string target = fs->join(outputDirectory, name);
    const TempDirectory scratch = _createTempLocation();
    const std::string scratchArchive = fs->join(scratch.path(), name);
    auto writer = std::make_shared<ZipWriter>();
    Compressor compressor(nestedData.at("files"), nullptr, writer);
    // A log filter is made only when the selection drops something; it measures log ages against
    // this moment.
    if (!logSelection.keepsEverything()) {
        compressor.logFilter =
            std::make_shared<LogFilter>(logSelection, std::chrono::system_clock::now());
    }
    compressor.masking = masking;
    // When io is null, this local IOManager with its progress cleared stands in for the progress
    // line.
    IOManager quiet;
    quiet.progress = nullptr;
    ProgressLine line(io != nullptr ? *io : quiet);
    // Counted before compression starts, and only when a line can show: the hook then does no
    // work of its own that could fail or check for Ctrl+C while the writer is busy.
    const std::uint64_t total = line.active() ? compressor.inputBytes() : 0;
    // The hook captures line and total by reference; both outlive compressData, the only place it
    // runs.
    writer->progress = [&](std::uint64_t done) {
        line.update([&] { return compressionProgressText(done, total, line.elapsedSeconds()); });
    };
    compressor.compressData(scratchArchive, nestedData.data);
    deliverArchive(scratchArchive, target);
    if (facts != nullptr) {
        FileStatus status;
        facts->path = target;
        // When fileStatus reports a problem, the size is recorded as 0 instead of throwing.
        facts->bytes = fileStatus(target, status) ? 0 : status.size;
        facts->entries = writer->namelist().size();
        // Without a filter nothing was left out, so the counts stay zero.
        facts->leftOut = compressor.logFilter ? compressor.logFilter->leftOut() : LeftOutLogs{};
    }
    if (masked != nullptr) {
        *masked = writer->maskingTally();
    }
    return target;
}

Delivery _catapult(IOManager& io, const std::string& archiveName,
                   const std::string& ticketNumberString, const StartParams& startparams,
                   const UploadSettings& portal) {
    // Offline mode sends nothing and prints the address for a manual upload instead.
    if (startparams.offlineMode) {
        io.output(OFFLINE_MODE_NOT_SENDING);
        io.output("Please upload file to: " + portal.url + URL_PARAM + ticketNumberString);
        return Delivery::offline;
    }
    io.output(UPLOADING_DATA_MSG);
    return _uploadFile(io, archiveName, ticketNumberString, portal) ? Delivery::uploaded
                                                                    : Delivery::failed;
}

bool _uploadFile(IOManager& io, const std::string& archiveName,
                 const std::string& ticketNumberString, const UploadSettings& portal) {
    // The upload reports each failure on the error channel, and only failures.
    bool failed = false;
    // A copy of io whose error channel also sets failed. Since uploadFile reports only failures
    // there, no error call means success.
    IOManager watched = io;
    watched.error = [&](const std::string& message) {
        failed = true;
        io.error(message);
    };
    uploadFile(watched, archiveName, ticketNumberString, portal);
    return !failed;
}

namespace {

// "1 entry", "9 entries"
std::string counted(std::uint64_t count, const std::string& one, const std::string& many) {
    return groupedNumber(count) + " " + (count == 1 ? one : many);
}

} // namespace

std::string closingLine(const ArchiveFacts& facts, Delivery delivery,
                        const std::string& manualUploadAddress) {
    std::string line = "Archive: " + facts.path + " (" + humanBytes(facts.bytes) + ", " +
                       counted(facts.entries, "entry", "entries") + ")";
    const LeftOutLogs& left = facts.leftOut;
    // Each clause appears only when its count is non-zero. Example: "Archive: /out/x.zip (2 MB, 9
    // entries); left out by logsSince and excludeLogs: 1 log file (...)".
    if (left.files != 0) {
        line += "; left out by logsSince and excludeLogs: " +
                counted(left.files, "log file", "log files") + " (" + humanBytes(left.fileBytes) +
                ")";
    }
    if (left.cutFiles != 0) {
        line += "; cut to their last maxLogFileBytes: " +
                counted(left.cutFiles, "log file", "log files") + " (" + humanBytes(left.cutBytes) +
                " left out)";
    }
    // The manual address is added only for a failed upload; offline mode already printed it in
    // _catapult.
    if (delivery == Delivery::failed) {
        line += ". The upload failed; the archive stays there: upload it by hand to " +
                manualUploadAddress;
    }
    return line;
}

TempDirectory _createTempLocation() {
    // Each call makes a new directory with this prefix, which is removed with the returned object.
    return TempDirectory("tarvimedic-");
}

} // namespace tarvimedic
