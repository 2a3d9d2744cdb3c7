#include "tarvimedic/net/upload.hpp"

#include "tarvimedic/core/buildconfig.hpp"
#include "tarvimedic/net/cabundle.hpp"
#include "tarvimedic/net/curl.hpp"
#include "tarvimedic/net/proxy.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/stdiofile.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace tarvimedic {
namespace {

// The archive is not there: reported with its own text, before the attempt line.
class ArchiveNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The portal answered with a status from 400 to 599.
class HttpStatusError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OpenArchive {
    StdioFile file;
    std::uint64_t size = 0;
};

OpenArchive openArchive(const std::string& path) {
    std::error_code ec;
    StdioFile file = StdioFile::openForReading(path, ec);
    if (!file) {
        if (ec == std::errc::no_such_file_or_directory) {
            throw ArchiveNotFound(path);
        }
        throw std::system_error(ec, "Cannot open '" + path + "'");
    }
    // Checked on the open file, not by path: what is sent is what was opened, even if the path
    // is replaced meanwhile. fopen accepts a directory on POSIX systems; reading it would fail
    // only later.
    const StdioFile::Status status = file.status();
    if (status.isDirectory) {
        throw std::system_error(EISDIR, std::generic_category(), "Cannot open '" + path + "'");
    }
    return {std::move(file), status.size};
}

// Reason phrases for answers that carry none (HTTP/2).
std::string standardReason(long status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 407:
        return "Proxy Authentication Required";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "";
    }
}

// "404 Client Error: Not Found for url: https://..."
std::string describeStatus(long status, std::string reason, const std::string& url) {
    if (reason.empty()) {
        reason = standardReason(status);
    }
    std::string text = std::to_string(status) + (status < 500 ? " Client Error" : " Server Error");
    if (!reason.empty()) {
        text += ": " + reason;
    }
    return text + " for url: " + url;
}

// A failed transfer in words: when it went through a proxy and the proxy refused or could not be
// reached, the message says so and names the proxy (never with its credentials).
std::string describeFailure(const CurlError& error, const ProxyChoice& proxy) {
    if (proxy.direct()) {
        return error.what();
    }
    const std::string name = "the proxy " + proxy.displayName() + " (" + proxy.origin + ")";
    const long status = error.proxyStatus();
    if (status >= 300) {
        const std::string reason = standardReason(status);
        return "The connection was refused by " + name + ": it answered " + std::to_string(status) +
               (reason.empty() ? "" : " " + reason);
    }
    if (error.code() == CURLE_COULDNT_CONNECT || error.code() == CURLE_COULDNT_RESOLVE_PROXY) {
        return "Cannot reach " + name + ": " + error.what();
    }
    return error.what();
}

void sendArchive(IOManager& io, const std::string& archiveName, const std::string& ticketText,
                 const UploadSettings& settings, const ProxyChoice& proxy,
                 const std::string& caSearchRoot) {
    // The archive is streamed from disk while the request is sent, never held in memory:
    // archives of many gigabytes are common.
    OpenArchive archive = openArchive(archiveName);
    const std::string fileName = utf8FromPath(pathFromUtf8(archiveName).filename());
    io.output("Attempting to upload '" + fileName + "' to: " + settings.url +
              " with ticket number: " + ticketText);

    CurlRequest request;
    request.setUrl(settings.url);
    request.setProxy(proxy.proxy);
    if (!settings.caFile.empty()) {
        request.setCaFile(settings.caFile);
    } else if (!CurlRequest::verifiesWithSystemStore()) {
        request.setCaBundle(requireCaBundle(caSearchRoot));
    }
    const std::chrono::seconds limit(settings.timeoutSeconds);
    request.setTimeouts(limit, limit);
    request.addHeader(std::string("User-Agent: TarviMedic/") + buildconfig::VERSION);
    request.addFormText("ticketNumber", ticketText);
    request.addFormFile("file", fileName, archive.file.get(), archive.size, archiveName);

    ProgressLine line(io);
    request.setUploadProgress([&](std::uint64_t sent, std::uint64_t total) {
        line.update([&] { return uploadProgressText(sent, total > 0 ? total : archive.size); });
    });
    const CurlResponse response = request.perform();
    if (response.status >= 400 && response.status <= 599) {
        throw HttpStatusError(describeStatus(response.status, response.reason, settings.url));
    }
    if (response.status == 200) {
        io.output("Upload successful!");
    }
}

} // namespace

void uploadFile(IOManager& io, const std::string& archiveName, const std::string& ticketText,
                const UploadSettings& settings, const std::string& caSearchRoot) {
    ProxyChoice proxy;
    try {
        proxy = chooseProxy(settings.url);
        sendArchive(io, archiveName, ticketText, settings, proxy, caSearchRoot);
    } catch (const CurlError& e) {
        if (e.timedOut()) {
            io.error("Error: The upload request timed out after " +
                     std::to_string(settings.timeoutSeconds) + " seconds.");
        } else {
            io.error("Error during file upload to " + settings.url + ": " +
                     describeFailure(e, proxy));
        }
    } catch (const ArchiveNotFound&) {
        io.error("Error: Archive file not found at " + archiveName);
    } catch (const NoCaBundleError& e) {
        io.error("Error during file upload to " + settings.url + ": " + e.what());
    } catch (const HttpStatusError& e) {
        io.error("Error during file upload to " + settings.url + ": " + e.what());
    } catch (const std::exception& e) {
        io.error(std::string("An unexpected error occurred during file upload: ") + e.what());
    }
}

} // namespace tarvimedic
