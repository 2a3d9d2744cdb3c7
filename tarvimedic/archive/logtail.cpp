#include "tarvimedic/archive/logtail.hpp"

#include "tarvimedic/core/iomanager.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/interrupt.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tarvimedic {
namespace {

// Finding where the first whole line begins reads at most this much at a time.
constexpr std::size_t SCAN_PIECE = std::size_t{64} * 1024;

} // namespace

std::string cutLogFirstLine(std::uint64_t leftOutBytes) {
    return "[TarviMedic: the first " + groupedNumber(leftOutBytes) +
           " bytes of this file were left out (maxLogFileBytes)]\n";
}

LogTail::LogTail(int fd, const std::string& path, std::uint64_t size, std::uint64_t limit,
                 std::uint64_t& bytesRead)
    : _fd(fd)
    , _path(path)
    , _size(size)
    , _limit(limit)
    , _bytesRead(bytesRead) {}

std::size_t LogTail::read(std::span<char> buffer) {
    if (!_started) {
        _started = true;
        _findStart();
    }
    if (_pendingDone < _pending.size()) {
        const std::size_t n = std::min(buffer.size(), _pending.size() - _pendingDone);
        std::copy_n(_pending.begin() + static_cast<std::ptrdiff_t>(_pendingDone), n,
                    buffer.begin());
        _pendingDone += n;
        return n;
    }
    return _readFile(buffer);
}

// A line starts where the byte before it is a line feed. The search begins one byte before the
// tail, so that a tail that begins with a whole line keeps it.
void LogTail::_findStart() {
    const std::uint64_t tailOffset = _size - _limit;
    _seek(tailOffset - 1);
    std::vector<char> piece(SCAN_PIECE);
    for (;;) {
        throwIfInterrupted();
        const std::uint64_t pieceOffset = _position;
        const std::size_t n = _readFile(piece);
        if (n == 0) {
            break;
        }
        const auto end = piece.begin() + static_cast<std::ptrdiff_t>(n);
        const auto lineFeed = std::find(piece.begin(), end, '\n');
        if (lineFeed != end) {
            _start = pieceOffset + static_cast<std::uint64_t>(lineFeed - piece.begin()) + 1;
            _pending = cutLogFirstLine(_start);
            _pending.append(lineFeed + 1, end);
            return;
        }
    }
    // No line starts inside the tail (one long line): keep the tail as it is.
    _start = tailOffset;
    _pending = cutLogFirstLine(_start);
    _seek(tailOffset);
}

std::size_t LogTail::_readFile(std::span<char> buffer) {
    const auto wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer.size(), _size - std::min(_position, _size)));
    if (wanted == 0) {
        return 0;
    }
    std::size_t count = 0;
    if (const std::error_code error = readSome(_fd, buffer.first(wanted), count)) {
        throw std::filesystem::filesystem_error("cannot read", pathFromUtf8(_path), error);
    }
    _bytesRead += count;
    // A file that shrank ends here.
    _position = count == 0 ? _size : _position + count;
    return count;
}

void LogTail::_seek(std::uint64_t offset) {
    if (const std::error_code error = seekTo(_fd, offset)) {
        throw std::filesystem::filesystem_error("cannot read", pathFromUtf8(_path), error);
    }
    _position = offset;
}

} // namespace tarvimedic
