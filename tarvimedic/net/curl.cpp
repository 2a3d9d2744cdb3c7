/*
 * Wraps one libcurl easy handle per CurlRequest. The constructor registers static callbacks that
 * receive this object's address, the setters configure the handle, and perform attaches headers
 * and the multipart form before running the transfer. Callbacks run inside libcurl's C frames and
 * cannot throw, so they record interrupts, stalls and exceptions in members and abort the
 * transfer. perform then turns those records into exceptions before it looks at libcurl's own
 * result code. The response status, reason and body collect in a member that perform hands back by
 * move.
 */
#include "tarvimedic/net/curl.hpp"

#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/util/interrupt.hpp"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <utility>

namespace tarvimedic {
namespace {

// Prefers the specific message libcurl wrote into the error buffer, and falls back to the generic
// text for the code when the buffer is empty.
std::string describeCode(CURLcode code, const char* detail) {
    if (detail != nullptr && detail[0] != '\0') {
        return detail;
    }
    return curl_easy_strerror(code);
}

bool isSuccess(long status) {
    return status >= 200 && status <= 299;
}

void check(CURLcode code, const char* what) {
    if (code != CURLE_OK) {
        throw CurlError(code, std::string(what) + ": " + curl_easy_strerror(code));
    }
}

// Whether libcurl's TLS is Schannel, Windows' own.
bool tlsIsSchannel() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && info->ssl_version != nullptr &&
           std::string_view(info->ssl_version).find("Schannel") != std::string_view::npos;
}

} // namespace

CurlError::CurlError(CURLcode code, const std::string& message, int osErrno, long proxyStatus)
    : std::runtime_error(message)
    , _code(code)
    , _osErrno(osErrno)
    , _proxyStatus(proxyStatus) {}

void initCurlOnce() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    // The result is kept, so a failed global init is reported again on every later call rather
    // than retried.
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    check(result, "Cannot initialise libcurl");
}

CurlRequest::CurlRequest() {
    initCurlOnce();
    _easy.reset(curl_easy_init());
    if (!_easy) {
        throw CurlError(CURLE_FAILED_INIT, "Cannot create a libcurl handle");
    }
    _set(CURLOPT_ERRORBUFFER, _errorBuffer);
    _set(CURLOPT_NOSIGNAL, 1L);
    _set(CURLOPT_SSL_VERIFYPEER, 1L);
    _set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Progress reporting must be on for _onProgress to run, and that callback drives both the
    // interrupt check and the stall timeout.
    _set(CURLOPT_NOPROGRESS, 0L);
    _set(CURLOPT_XFERINFOFUNCTION, &CurlRequest::_onProgress);
    _set(CURLOPT_XFERINFODATA, this);
    _set(CURLOPT_WRITEFUNCTION, &CurlRequest::_onWrite);
    _set(CURLOPT_WRITEDATA, this);
    _set(CURLOPT_HEADERFUNCTION, &CurlRequest::_onHeader);
    _set(CURLOPT_HEADERDATA, this);
}

// A template through auto, because curl_easy_setopt is variadic and each option expects its own
// argument type (long, pointer or function pointer); the compiler does not catch a mismatch.
void CurlRequest::_set(CURLoption option, auto value) {
    check(curl_easy_setopt(_easy.get(), option, value), "Cannot configure the transfer");
}

void CurlRequest::setUrl(const std::string& url) {
    // libcurl copies string options, so url need not outlive this call.
    _set(CURLOPT_URL, url.c_str());
}

void CurlRequest::setUnixSocketPath(const std::string& path) {
    _set(CURLOPT_UNIX_SOCKET_PATH, path.c_str());
}

void CurlRequest::addHeader(const std::string& header) {
    curl_slist* extended = curl_slist_append(_headers.get(), header.c_str());
    if (extended == nullptr) {
        throw CurlError(CURLE_OUT_OF_MEMORY, "Cannot add a request header");
    }
    // curl_slist_append returns the same head once the list exists: the owner lets go of the
    // old pointer and takes the returned one, so that the list is freed exactly once.
    [[maybe_unused]] curl_slist* const previous = _headers.release();
    _headers.reset(extended);
}

void CurlRequest::setCaFile(const std::string& caFile) {
    _set(CURLOPT_CAINFO, caFile.c_str());
}

void CurlRequest::setCaBundle(const CaBundle& bundle) {
    const bool isFile = bundle.kind == CaBundle::Kind::file;
    // NULL switches off libcurl's built-in default for the other kind.
    _set(CURLOPT_CAINFO, isFile ? bundle.path.c_str() : nullptr);
    _set(CURLOPT_CAPATH, isFile ? nullptr : bundle.path.c_str());
}

// Both answers come from the TLS backend that libcurl reports at run time.
bool CurlRequest::verifiesWithSystemStore() {
    return tlsIsSchannel();
}

bool CurlRequest::takesPemClientCertificates() {
    return !tlsIsSchannel();
}

void CurlRequest::setProxy(const std::string& proxy) {
    // An empty text is libcurl's way to say "no proxy", variables included.
    _set(CURLOPT_PROXY, proxy.c_str());
}

void CurlRequest::setCertificateChecks(CertificateChecks checks) {
    const bool on = checks == CertificateChecks::on;
    // Peer verification checks the certificate chain; host level 2 requires the certificate's name
    // to match the host.
    _set(CURLOPT_SSL_VERIFYPEER, on ? 1L : 0L);
    _set(CURLOPT_SSL_VERIFYHOST, on ? 2L : 0L);
}

void CurlRequest::setClientCertificate(const std::string& certFile, const std::string& keyFile) {
    _set(CURLOPT_SSLCERT, certFile.c_str());
    _set(CURLOPT_SSLKEY, keyFile.c_str());
}

void CurlRequest::setTimeouts(std::chrono::seconds connect, std::chrono::seconds stall) {
    _set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(connect.count()));
    // Only the connect timeout goes to libcurl. The stall limit is enforced by _onProgress, and a
    // limit of zero seconds turns that check off.
    _stallLimit = stall;
}

curl_mime* CurlRequest::_mime() {
    if (!_form) {
        // Created on first use and bound to the handle; perform attaches it only if some form part
        // was added.
        _form.reset(curl_mime_init(_easy.get()));
        if (!_form) {
            throw CurlError(CURLE_OUT_OF_MEMORY, "Cannot create a multipart body");
        }
    }
    return _form.get();
}

void CurlRequest::addFormText(const std::string& name, const std::string& value) {
    curl_mimepart* part = curl_mime_addpart(_mime());
    if (part == nullptr) {
        throw CurlError(CURLE_OUT_OF_MEMORY, "Cannot add a multipart part");
    }
    check(curl_mime_name(part, name.c_str()), "Cannot name a multipart part");
    check(curl_mime_data(part, value.data(), value.size()), "Cannot fill a multipart part");
}

void CurlRequest::addFormFile(const std::string& name, const std::string& fileName, std::FILE* file,
                              std::uint64_t size, const std::string& path) {
    if (_formFile) {
        throw std::logic_error("A request carries at most one streamed file");
    }
    // FormFile starts with nothing sent and keeps this request as its owner, so the read callback
    // can set _interrupted and carry errors.
    _formFile = std::make_unique<FormFile>(FormFile{file, size, 0, path, this});
    curl_mimepart* part = curl_mime_addpart(_mime());
    if (part == nullptr) {
        throw CurlError(CURLE_OUT_OF_MEMORY, "Cannot add a multipart part");
    }
    check(curl_mime_name(part, name.c_str()), "Cannot name a multipart part");
    check(curl_mime_filename(part, fileName.c_str()), "Cannot name a multipart file");
    // A read callback rather than curl_mime_filedata: libcurl then adds no content type of its
    // own (it guesses one only for a few extensions such as .txt or .html), and reading checks
    // for Ctrl+C and keeps the system's error text.
    check(curl_mime_data_cb(part, static_cast<curl_off_t>(size), &CurlRequest::_onReadFile,
                            &CurlRequest::_onSeekFile, nullptr, _formFile.get()),
          "Cannot attach the file to the multipart body");
}

void CurlRequest::setSink(Sink sink) {
    _sink = std::move(sink);
}

CurlResponse CurlRequest::perform() {
    // Attached only now, so headers and form parts added at any time before perform are included.
    if (_headers) {
        _set(CURLOPT_HTTPHEADER, _headers.get());
    }
    if (_form) {
        _set(CURLOPT_MIMEPOST, _form.get());
    }
    // The stall clock starts with the transfer, not with the request's construction.
    _lastMovement = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(_easy.get());

    // The checks run in this order because every callback abort also makes libcurl return an error
    // code. An interrupt wins, then an exception a callback carried, then a stall; only a failure
    // that no callback caused is reported with libcurl's code.
    if (_interrupted) {
        throw Interrupted{};
    }
    if (_callbackError) {
        std::rethrow_exception(_callbackError);
    }
    if (_stalled) {
        throw CurlError(CURLE_OPERATION_TIMEDOUT, "Nothing was sent or received for " +
                                                      std::to_string(_stallLimit.count()) +
                                                      " seconds");
    }
    if (code != CURLE_OK) {
        // The system errno and a proxy's CONNECT status are extra diagnostics; each stays 0 when
        // libcurl cannot supply it.
        long osErrno = 0;
        if (curl_easy_getinfo(_easy.get(), CURLINFO_OS_ERRNO, &osErrno) != CURLE_OK) {
            osErrno = 0; // the transfer's own error is reported; its errno is unknown
        }
        long proxyStatus = 0;
        if (curl_easy_getinfo(_easy.get(), CURLINFO_HTTP_CONNECTCODE, &proxyStatus) != CURLE_OK) {
            proxyStatus = 0; // likewise
        }
        throw CurlError(code, describeCode(code, _errorBuffer), static_cast<int>(osErrno),
                        proxyStatus);
    }
    check(curl_easy_getinfo(_easy.get(), CURLINFO_RESPONSE_CODE, &_response.status),
          "Cannot read the response status");
    // The response is moved out, so the body and reason gathered by the callbacks leave the
    // request.
    return std::move(_response);
}

void CurlRequest::setUploadProgress(
    std::function<void(std::uint64_t sent, std::uint64_t total)> hook) {
    _uploadProgress = std::move(hook);
}

// Returns false when call threw; the caller then returns a value that makes libcurl abort.
template <typename Call> bool CurlRequest::_carryErrors(Call&& call) noexcept {
    try {
        std::forward<Call>(call)();
        return true;
    } catch (...) {
        // Carried across libcurl's C frames and thrown again by perform().
        _callbackError = std::current_exception();
        return false;
    }
}

int CurlRequest::_onProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t uploadTotal,
                             curl_off_t uploaded) noexcept {
    auto* request = static_cast<CurlRequest*>(self);
    if (interruptRequested()) {
        request->_interrupted = true;
        return 1;
    }
    const auto now = std::chrono::steady_clock::now();
    // The hook runs only when the uploaded count changed; if it throws, the nonzero return aborts
    // the transfer.
    if (uploaded != request->_lastUploaded && request->_uploadProgress &&
        !request->_carryErrors([&] {
            request->_uploadProgress(static_cast<std::uint64_t>(uploaded),
                                     static_cast<std::uint64_t>(uploadTotal));
        })) {
        return 1;
    }
    // Any movement in either direction resets the stall clock. With a 30 second limit, counters
    // unchanged for 30 seconds make the next call set _stalled and abort.
    if (uploaded != request->_lastUploaded || downloaded != request->_lastDownloaded) {
        request->_lastUploaded = uploaded;
        request->_lastDownloaded = downloaded;
        request->_lastMovement = now;
        return 0;
    }
    if (request->_stallLimit.count() > 0 && now - request->_lastMovement >= request->_stallLimit) {
        request->_stalled = true;
        return 1;
    }
    return 0;
}

std::size_t CurlRequest::_onWrite(char* data, std::size_t size, std::size_t count,
                                  void* self) noexcept {
    auto* request = static_cast<CurlRequest*>(self);
    const std::size_t length = size * count;
    long status = 0;
    // Read for each chunk; a failed read leaves 0, which isSuccess rejects.
    if (curl_easy_getinfo(request->_easy.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
        status = 0;
    }
    const bool carried = request->_carryErrors([&] {
        // Only a success carries the data the sink waits for. A redirect's or an error's body
        // (an HTML page, say) is kept for the caller's message instead of reaching the sink; so
        // is every body whose status cannot be read.
        if (!request->_sink || !isSuccess(status)) {
            request->_response.body.append(data, length);
        } else {
            request->_sink(std::string_view(data, length));
        }
    });
    // Returning less than length makes libcurl stop with a write error, which perform replaces
    // with the carried exception.
    return carried ? length : 0;
}

std::size_t CurlRequest::_onHeader(char* data, std::size_t size, std::size_t count,
                                   void* self) noexcept {
    auto* request = static_cast<CurlRequest*>(self);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    // Other header lines are accepted untouched; only status lines update the reason.
    if (!line.starts_with("HTTP/")) {
        return length;
    }
    const bool carried = request->_carryErrors([&] {
        // "HTTP/1.1 404 Not Found": a new status line (after "100 Continue", say) replaces
        // the reason phrase of the previous one.
        std::string_view rest = line.substr(std::min(line.find(' '), line.size()));
        // Traced on "HTTP/1.1 404 Not Found\r\n": the cut at the first space, the skipped blanks,
        // the cut past "404" and the next skipped blanks leave "Not Found\r\n". "HTTP/2 200\r\n"
        // has no second space, so the rest empties and the reason is empty.
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        rest.remove_prefix(std::min(rest.find(' '), rest.size()));
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) {
            rest.remove_suffix(1);
        }
        request->_response.reason = std::string(rest);
    });
    return carried ? length : 0;
}

std::size_t CurlRequest::_onReadFile(char* buffer, std::size_t size, std::size_t count,
                                     void* form) noexcept {
    auto* file = static_cast<FormFile*>(form);
    if (interruptRequested()) {
        file->owner->_interrupted = true;
        return CURL_READFUNC_ABORT;
    }
    // Never more than the announced size, so a file that grows meanwhile cannot corrupt the
    // multipart body.
    const std::uint64_t remaining = file->size - file->sent;
    // Example: a size of 1000 with 900 sent and room for 16384 bytes reads 100. Once sent reaches
    // size, returning 0 tells libcurl the data has ended.
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(size * count, remaining));
    if (wanted == 0) {
        return 0;
    }
    const std::size_t got = std::fread(buffer, 1, wanted, file->file);
    if (got == 0) {
        // errno is saved at once, before later calls can change it, and ferror tells a read error
        // apart from an early end of file.
        const int error = errno;
        const bool failed = std::ferror(file->file) != 0;
        file->owner->_carryErrors([&] {
            if (failed) {
                throw std::system_error(error, std::generic_category(),
                                        "Cannot read '" + file->path + "'");
            }
            throw std::runtime_error("The file '" + file->path +
                                     "' became shorter while it was being sent");
        });
        // The exception thrown in the lambda is stored by _carryErrors; aborting lets perform
        // rethrow it.
        return CURL_READFUNC_ABORT;
    }
    file->sent += got;
    return got;
}

int CurlRequest::_onSeekFile(void* form, curl_off_t offset, int origin) noexcept {
    auto* file = static_cast<FormFile*>(form);
    // Only absolute seeks are supported, as when libcurl rewinds the body to send it again;
    // anything else tells libcurl this part cannot seek.
    if (origin != SEEK_SET || offset < 0 || std::fseek(file->file, offset, SEEK_SET) != 0) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    // sent follows the new position, so the size cap in _onReadFile still holds after a rewind.
    file->sent = static_cast<std::uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
}

} // namespace tarvimedic
