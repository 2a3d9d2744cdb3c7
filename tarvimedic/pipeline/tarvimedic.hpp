#pragma once
// The run pipeline: one run is collect, archive, deliver. Also the collector table and the
// program's fixed user texts, which the entry module and the window take from here.

#include "tarvimedic/archive/logfilter.hpp"
#include "tarvimedic/archive/zipwriter.hpp"
#include "tarvimedic/collect/nesteddata.hpp"
#include "tarvimedic/core/buildconfig.hpp"
#include "tarvimedic/core/collected.hpp"
#include "tarvimedic/core/filesystem.hpp"
#include "tarvimedic/core/iomanager.hpp"
#include "tarvimedic/core/startparams.hpp"
#include "tarvimedic/net/upload.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace tarvimedic {

inline const std::string VERSION = buildconfig::VERSION;

inline const std::string PROGRAM_DESC =
    "TarviMedic is a tool designed to aid our support staff in quickly gathering information "
    "needed to resolve customer issues.\n"
    "Program description: Scan this machine for Tarvion install, collect system details and log "
    "files, create an archive and send to Brenmoor Support.";
inline const std::string PROGRAM_NOTICE =
    "TarviMedic Support Utility, Copyright (c) Brenmoor. All rights reserved.";

inline const std::string TICKET_NUMBER_VALIDATION_STRING = R"(^\d{4,}$)";
inline const std::string PLEASE_ENTER_MSG = "Please enter your {0}: ";
inline const std::string PLEASE_CONFIRM_MSG = "Please confirm your {0}: ";
inline const std::string INVALID_INPUT_MSG = "{0} is invalid!";
inline const std::string TICKET_NUMBER = "Ticket Number";
inline const std::string TICKET_NUMBER_EXCLUDING_PREFIX_MSG =
    "Support Ticket Number, excluding the '#' prefix";

inline const std::string COLLECTING_DATA_MSG = "Collecting data. This may take several minutes...";
inline const std::string COMPRESSING_DATA_MSG = "Compressing data...";
inline const std::string UPLOADING_DATA_MSG = "Uploading data...";
inline const std::string OFFLINE_MODE_NOT_SENDING =
    "Send data procedure not enabled in offline mode.";
inline const std::string UNEXPECTED_ERROR_OCCURED_ABORT =
    "An unexpected error occured, process was aborted!";
inline const std::string PRESS_ENTER_TO_EXIT = "Press enter key to exit\n";
inline const std::string FINISHED = "Finished";
inline const std::string CANCELED = "Canceled";
inline const std::string FAILED = "Failed";
inline const std::string URL_BASE = buildconfig::PORTAL_URL;
inline const std::string URL_PARAM = "?ticketNumber=";
inline const std::string OFFLINE_MODE_MSG =
    "Running in offline mode. No data will be sent to Brenmoor.";
inline const std::string RESTART_AND_SPECIFY_MSG =
    "Please restart the program and specify the Tarvion installation directory.";
inline const std::string INVALID_ENVIRONMENT_MSG =
    "Invalid environment detected. TarviMedic is only implemented for Windows, Linux and Docker "
    "installations.";

// One installation collector kind of the collector table.
struct CollectorKind {
    std::string name;
    // Asked of the kind itself, before any collector exists.
    std::function<bool(const std::string& installType)> isItMe;
    std::function<std::shared_ptr<InstallationCollector>(
        const std::string& tempDir, std::shared_ptr<IOManager> io, std::shared_ptr<FileSystem> fs)>
        make;
};

// The installation collector kinds, asked in order; the first that answers yes is used.
const std::vector<CollectorKind>& COLLECTORS();

// The upload address, CA bundle and time limit of the support portal, from the build settings.
UploadSettings portalSettings();

// Performs one run on the calling thread. Returns FINISHED, CANCELED or FAILED; every other
// error leaves it. The run throws Interrupted at its next checkpoint once `stop` is asked to stop
// (from any thread) or SIGINT arrives; its scratch directories are removed as it unwinds. The
// IOManager's callbacks are called on the calling thread (see iomanager.hpp). Two runs may follow
// each other, on the same thread or on different ones.
std::string start(const StartParams& startparams, std::shared_ptr<FileSystem> fs = nullptr,
                  const UploadSettings& portal = portalSettings(), std::stop_token stop = {});

const CollectorKind& _retrieveEnvironCollector(const std::string& installType);

NestedData _collect(std::shared_ptr<FileSystem> fs, std::shared_ptr<IOManager> io,
                    const Locations& tarviDirs, const std::string& tempDir, bool autoSearch,
                    const std::string& installType = "local");

// What a finished archive is, for the run's closing line.
struct ArchiveFacts {
    // Its full path in the output directory.
    std::string path;
    std::uint64_t bytes = 0;
    std::size_t entries = 0;
    LeftOutLogs leftOut;
};

// Writes the archive and returns its path in the output directory; shows its progress through
// `io`'s progress channel when `io` is given. `logSelection` chooses the logs that go in;
// `facts`, when given, receives what the archive is. The files' secrets are masked as `masking`
// says; `masked`, when given, receives their count.
std::string _compress(const std::shared_ptr<FileSystem>& fs, NestedData& nestedData,
                      const std::string& ticketNumberString,
                      const std::string& outputDirectory = ".", IOManager* io = nullptr,
                      const LogSelection& logSelection = {}, ArchiveFacts* facts = nullptr,
                      SecretMasking masking = {}, MaskingTally* masked = nullptr);

// Masks the secrets of the containers' inspect documents in the tree's "container" member, when
// it has one; returns how many values were masked.
std::size_t _maskContainerSecrets(NestedData& nestedData);

// "3 values masked in 2 files" (singular forms for 1).
std::string maskedSecretsText(const MaskingTally& masked);

// How the archive was delivered.
enum class Delivery { offline, uploaded, failed };

Delivery _catapult(IOManager& io, const std::string& archiveName,
                   const std::string& ticketNumberString, const StartParams& startparams,
                   const UploadSettings& portal = portalSettings());

// Uploads the archive, reporting through `io`; false when it reported a failure.
bool _uploadFile(IOManager& io, const std::string& archiveName,
                 const std::string& ticketNumberString, const UploadSettings& portal);

// The closing line of a run that leaves an archive: its full path, size and entry count, what
// the log settings left out of it, and after a failed upload that it stays there and where to
// upload it by hand (`manualUploadAddress`).
std::string closingLine(const ArchiveFacts& facts, Delivery delivery,
                        const std::string& manualUploadAddress);

TempDirectory _createTempLocation();

// The longest archive name: file systems allow 255 bytes for a name, and delivery may copy the
// archive to "<name>.partXXXXXX" beside its final name first.
inline constexpr std::size_t MAX_ARCHIVE_NAME_BYTES = 255 - 11;

// "TarviMedic-<local time>_<ticket>.zip"; characters that a file name cannot hold are replaced,
// and a ticket too long for a file name is cut to fit MAX_ARCHIVE_NAME_BYTES (the echo, the
// offline hint and the upload keep the whole ticket).
std::string archiveFileName(const std::string& timeStamp, const std::string& ticketText,
                            const FileSystem& fs);

// The local time as 2024-03-05_14-07-09.012345, without the fraction on a whole second.
// Throws std::system_error when the system cannot give the local time of `when`.
std::string
archiveTimeStamp(std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

} // namespace tarvimedic
