#pragma once
// One owner for every libcurl handle the program uses: an easy handle, its multipart body and
// its header list, each a unique_ptr with its deleter. Transfers check for Ctrl+C and for the
// calling thread's cancellation (interrupt.hpp) from the progress callback and then throw
// Interrupted; libcurl's failures become CurlError.
//
// Certificate verification is on unless a request is told otherwise, which only the Docker
// client does, for an engine whose Docker context says SkipTLSVerify; the upload never does.

#include "tarvimedic/net/cabundle.hpp"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvimedic {

// A transfer that libcurl could not complete: no connection, a refused certificate, a time-out.
class CurlError : public std::runtime_error {
public:
    CurlError(CURLcode code, const std::string& message, int osErrno = 0, long proxyStatus = 0);

    CURLcode code() const { return _code; }
    // True when a time limit ran out: connecting took too long, or nothing moved for too long.
    bool timedOut() const { return _code == CURLE_OPERATION_TIMEDOUT; }
    // The operating system's error number of the last connection attempt, 0 when none.
    int osErrno() const { return _osErrno; }
    // The status a proxy answered to the request for a tunnel (407: it wants credentials), 0
    // when no proxy answered.
    long proxyStatus() const { return _proxyStatus; }

private:
    CURLcode _code;
    int _osErrno;
    long _proxyStatus;
};

// The answer to a transfer: the status of the final response and its reason phrase (empty
// over HTTP/2, which has none), and the body when no sink took it.
struct CurlResponse {
    long status = 0;
    std::string reason;
    std::string body;
};

// Whether a request checks the server's certificate and name.
enum class CertificateChecks { on, off };

// Initialises libcurl for the process, once; later calls do nothing.
void initCurlOnce();

struct CurlEasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct CurlMimeDeleter {
    void operator()(curl_mime* mime) const noexcept { curl_mime_free(mime); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMimePtr = std::unique_ptr<curl_mime, CurlMimeDeleter>;
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// One HTTP request over one easy handle. Configure it, then call perform() once.
class CurlRequest {
public:
    // Receives the response body chunk by chunk, as it arrives.
    using Sink = std::function<void(std::string_view chunk)>;

    CurlRequest();
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    // The address; for a Unix socket its host part is only a placeholder.
    void setUrl(const std::string& url);
    // Connects to the Unix socket at `path` instead of the address's host.
    void setUnixSocketPath(const std::string& path);
    void addHeader(const std::string& header);
    // Trusts the CA certificates in `caFile` (PEM) instead of the system store.
    void setCaFile(const std::string& caFile);
    // Trusts exactly the CA certificates of `bundle`, and neither a CA file nor a CA directory
    // that libcurl may have compiled in.
    void setCaBundle(const CaBundle& bundle);

    // True when libcurl's TLS checks certificates against the system's own store by itself
    // (Schannel, Windows' TLS, with the certificates Windows trusts), so that no CA bundle
    // needs to be found.
    static bool verifiesWithSystemStore();
    // False when libcurl's TLS cannot present a client certificate given as PEM files
    // (Schannel takes none: its client certificates come from Windows' certificate stores).
    static bool takesPemClientCertificates();
    // Sends the request through the proxy `proxy` ("http://host:port"), or, when it is empty,
    // straight to the server; either way libcurl's own reading of the proxy variables is off.
    void setProxy(const std::string& proxy);
    // Switches the checks of the server's certificate and name (on by default).
    void setCertificateChecks(CertificateChecks checks);
    // Presents a client certificate and its key (PEM files) to the server.
    void setClientCertificate(const std::string& certFile, const std::string& keyFile);
    // Connecting may take up to `connect`; once connected, the transfer fails with a time-out
    // when no byte has moved in either direction for `stall`, whether sending or waiting for
    // the answer. A long transfer that keeps moving is never cut off.
    void setTimeouts(std::chrono::seconds connect, std::chrono::seconds stall);

    // Adds a multipart/form-data part holding `value`, without a content type.
    void addFormText(const std::string& name, const std::string& value);
    // Adds a multipart/form-data file part whose content is streamed from `file` (positioned at
    // its start) as the request is sent; `size` bytes are sent. No content type is set.
    // `file` must stay open until perform() returns; `path` names it in error messages.
    void addFormFile(const std::string& name, const std::string& fileName, std::FILE* file,
                     std::uint64_t size, const std::string& path);

    // Sends response bodies of successful answers (status 200 to 299) to `sink` instead of
    // keeping them; every other body (a redirect's, an error's) is kept in CurlResponse::body
    // and never reaches the sink.
    void setSink(Sink sink);

    // Called during perform() with the bytes of the request body sent so far and their total
    // (0 while unknown), whenever that count moves; an error it throws ends the transfer and
    // comes out of perform().
    void setUploadProgress(std::function<void(std::uint64_t sent, std::uint64_t total)> hook);

    // Performs the request. Throws Interrupted on Ctrl+C, CurlError when libcurl fails, and
    // rethrows any error of the sink or of reading the form file.
    CurlResponse perform();

private:
    struct FormFile {
        std::FILE* file = nullptr;
        std::uint64_t size = 0;
        std::uint64_t sent = 0;
        std::string path;
        CurlRequest* owner = nullptr;
    };

    // libcurl's callbacks. Its frames are C, so nothing may be thrown out of them.
    static int _onProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t,
                           curl_off_t uploaded) noexcept;
    static std::size_t _onWrite(char* data, std::size_t size, std::size_t count,
                                void* self) noexcept;
    static std::size_t _onHeader(char* data, std::size_t size, std::size_t count,
                                 void* self) noexcept;
    static std::size_t _onReadFile(char* buffer, std::size_t size, std::size_t count,
                                   void* form) noexcept;
    static int _onSeekFile(void* form, curl_off_t offset, int origin) noexcept;

    // Runs `call` inside a callback and keeps whatever it throws, Interrupted (which is no
    // std::exception) included, for perform() to throw again. Returns false when it kept one:
    // the callback then tells libcurl to stop the transfer.
    template <typename Call> bool _carryErrors(Call&& call) noexcept;

    void _set(CURLoption option, auto value);
    curl_mime* _mime();

    CurlEasyPtr _easy;
    CurlMimePtr _form;
    CurlSlistPtr _headers;
    std::unique_ptr<FormFile> _formFile;
    Sink _sink;
    CurlResponse _response;
    char _errorBuffer[CURL_ERROR_SIZE] = {};

    std::chrono::seconds _stallLimit{0};
    std::chrono::steady_clock::time_point _lastMovement;
    curl_off_t _lastUploaded = 0;
    curl_off_t _lastDownloaded = 0;
    bool _stalled = false;
    bool _interrupted = false;
    // An error thrown inside a callback, kept until perform() can rethrow it.
    std::exception_ptr _callbackError;
    std::function<void(std::uint64_t, std::uint64_t)> _uploadProgress;
};

} // namespace tarvimedic
