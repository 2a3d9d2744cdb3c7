#pragma once
// Delivery of the diagnostic archive to the support portal: one multipart/form-data POST with
// the ticket number and the archive, streamed from disk, the server's certificate verified,
// through the proxy that proxy.hpp chooses for the portal's address.

#include "tarvimedic/core/iomanager.hpp"

#include <string>

namespace tarvimedic {

struct UploadSettings {
    // The portal's upload address (the request goes to this address itself).
    std::string url;
    // A PEM bundle of CA certificates to trust instead of the system store; empty: the system
    // store. Verification itself is always on.
    std::string caFile;
    // The limit on each wait: connecting, and any stretch in which nothing is sent or received.
    long timeoutSeconds = 180;
};

// Uploads the archive at `archiveName` with `ticketText` to `settings.url` and reports through
// `io`: the attempt and success on `output`, every failure on `error`. No error leaves it except
// Interrupted (Ctrl+C). Without `settings.caFile`, the system store is the first of the
// well-known CA places (cabundle.hpp) that exists below `caSearchRoot` (empty: the real root);
// without any, the upload fails and nothing is sent.
void uploadFile(IOManager& io, const std::string& archiveName, const std::string& ticketText,
                const UploadSettings& settings, const std::string& caSearchRoot = "");

} // namespace tarvimedic
