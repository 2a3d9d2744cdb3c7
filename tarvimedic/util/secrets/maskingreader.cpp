/*
 * Reads a file through `_source` and hands on its bytes with the secrets masked. On the first read
 * it decides, from the first piece, whether the file is text and which masker its name and first
 * bytes call for; a file that is not text passes through unchanged. The file is read into a
 * fixed-size piece, cut into whole lines that the masker turns into `_out`, and `read` copies
 * `_out` to the caller. A line cut by the piece's end is moved to the front of the piece and
 * completed by the next fill.
 */
#include "tarvimedic/util/secrets/maskingreader.hpp"

#include "tarvimedic/util/secrets/jsonmasker.hpp"
#include "tarvimedic/util/secrets/keyvaluemasker.hpp"
#include "tarvimedic/util/secrets/xmlmasker.hpp"
#include "tarvimedic/util/secrets/yamlmasker.hpp"
#include "tarvimedic/util/strings.hpp"
#include "tarvimedic/util/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace tarvimedic::secrets {
namespace {

// Extensions of key=value files; compared after the file name is lowered.
constexpr std::array<std::string_view, 6> KEY_VALUE_EXTENSIONS = {".properties", ".ini", ".conf",
                                                                  ".cfg",        ".cnf", ".env"};

// Accepts both '/' and '\' as separators, so nt and posix paths give the same name.
std::string_view baseName(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Skips a UTF-8 byte order mark and leading whitespace; a file that then begins with '<' is
// treated as markup.
bool startsWithMarkup(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    const std::size_t first = bytes.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && bytes[first] == '<';
}

// True when `bytes` (shorter than a whole sequence) can begin a well-formed UTF-8 sequence.
bool beginsUtf8Sequence(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    // The lead byte gives the sequence's length: 0xC2 to 0xDF start two bytes, 0xE0 to 0xEF three,
    // 0xF0 to 0xF4 four; any other lead gives 0, which fails the size test.
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    // For "\xE2\x82" the length is 3, two bytes are present and the second is a continuation byte,
    // so the prefix is accepted.
    return bytes.size() < length && std::all_of(bytes.begin() + 1, bytes.end(), [](char c) {
               return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
           });
}

} // namespace

TextFormat textFormatOf(std::string_view fileName, std::string_view firstBytes) {
    const std::string name = toLower(baseName(fileName));
    const std::size_t dot = name.rfind('.');
    // A dot at the start, as in ".env", is not an extension, so such names are matched whole
    // below.
    const std::string_view extension = dot == std::string::npos || dot == 0
                                           ? std::string_view()
                                           : std::string_view(name).substr(dot);
    if (extension == ".yml" || extension == ".yaml") {
        return TextFormat::yaml;
    }
    if (extension == ".json") {
        return TextFormat::json;
    }
    if (extension == ".xml") {
        return TextFormat::xml;
    }
    // ".env" and names such as ".env.local" are key=value files, though neither has one of the
    // listed extensions.
    if (name == ".env" || name.starts_with(".env.") ||
        std::find(KEY_VALUE_EXTENSIONS.begin(), KEY_VALUE_EXTENSIONS.end(), extension) !=
            KEY_VALUE_EXTENSIONS.end()) {
        return TextFormat::keyValue;
    }
    // ".config" files and files without an extension are sniffed: content starting with '<' is
    // XML.
    if (extension == ".config" || extension.empty()) {
        if (startsWithMarkup(firstBytes)) {
            return TextFormat::xml;
        }
        // For example "App.config" without markup is treated as key=value, "README" without markup
        // as plain text.
        return extension.empty() ? TextFormat::plain : TextFormat::keyValue;
    }
    return TextFormat::plain;
}

std::unique_ptr<LineMasker> makeLineMasker(TextFormat format) {
    switch (format) {
    case TextFormat::yaml:
        return std::make_unique<YamlMasker>();
    case TextFormat::keyValue:
        return std::make_unique<KeyValueMasker>();
    case TextFormat::json:
        return std::make_unique<JsonMasker>();
    case TextFormat::xml:
        return std::make_unique<XmlMasker>();
    case TextFormat::plain:
        break;
    }
    // Reached for plain text, and also for a value outside the enumeration.
    return std::make_unique<PlainTextMasker>();
}

// Applied to the first piece only: a NUL byte or an invalid UTF-8 sequence marks the file as not
// text.
bool looksLikeText(std::string_view bytes) {
    if (bytes.find('\0') != std::string_view::npos) {
        return false;
    }
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Skips the run of ASCII bytes, which are always valid, and stops at the next byte with
        // the high bit set.
        const auto* ascii = std::find_if(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                         bytes.end(), [](char c) { return (c & 0x80) != 0; });
        at = static_cast<std::size_t>(ascii - bytes.begin());
        if (at == bytes.size()) {
            return true;
        }
        char32_t codePoint = 0;
        const std::size_t length = decodeUtf8(bytes.substr(at), codePoint);
        // A failed decode near the piece's end is accepted only if fewer than four bytes remain
        // and they are a valid prefix.
        if (length == 0) {
            // A sequence cut short by the end of the piece may be whole in the file.
            return bytes.size() - at < 4 && beginsUtf8Sequence(bytes.substr(at));
        }
        at += length;
    }
    return true;
}

// A piece of at least one byte is needed, or `_fill` could never read.
MaskingReader::MaskingReader(Source source, std::string fileName, std::size_t pieceBytes)
    : _source(std::move(source))
    , _fileName(std::move(fileName))
    , _piece(std::max<std::size_t>(pieceBytes, 1)) {}

std::uint64_t MaskingReader::maskedValues() const {
    return _masker ? _masker->maskedValues() : 0;
}

// Tops the piece up to its full size; the source may return fewer bytes than asked.
void MaskingReader::_fill() {
    while (!_sourceEnded && _pieceUsed < _piece.size()) {
        const std::size_t n = _source(std::span<char>(_piece).subspan(_pieceUsed));
        // The source signals the end of the file by returning 0, after which it is not called
        // again.
        _sourceEnded = n == 0;
        _pieceUsed += n;
    }
}

// Returns 0 only when all output has been taken, the piece is empty and the source has ended.
std::size_t MaskingReader::read(std::span<char> buffer) {
    while (_outTaken == _out.size()) {
        _out.clear();
        _outTaken = 0;
        // Both conditions are needed: bytes still in the piece after the end must be masked before
        // 0 is returned.
        if (_pieceUsed == 0 && _sourceEnded) {
            return 0;
        }
        _fill();
        // The format is decided once, on the first piece; later pieces never change it.
        if (!_decided) {
            _decided = true;
            const std::string_view first(_piece.data(), _pieceUsed);
            if (looksLikeText(first)) {
                _masker = makeLineMasker(textFormatOf(_fileName, first));
            }
        }
        // Masking may produce no output, for example when a whole line is held back; the loop then
        // fills again.
        _maskPiece();
    }
    // Copies at most what the caller's buffer holds; the rest of `_out` waits for the next call.
    const std::size_t n = std::min(buffer.size(), _out.size() - _outTaken);
    std::memcpy(buffer.data(), _out.data() + _outTaken, n);
    _outTaken += n;
    return n;
}

std::size_t MaskingReader::_lineEndIn(std::string_view piece, std::size_t from,
                                      std::size_t& lineFeed) const {
    // "\n", "\r\n" and a lone "\r" each end a line, as in properties files, YAML and XML. The next
    // "\n" is kept between calls (`lineFeed`, the piece's size when there is none), so that a file
    // whose lines end in "\r" alone is not searched for "\n" once per line.
    if (lineFeed == std::string_view::npos || lineFeed < from) {
        // Searches only from `from`, so a "\n" before it is never returned.
        const void* found = std::memchr(piece.data() + from, '\n', piece.size() - from);
        lineFeed = found == nullptr
                       ? piece.size()
                       : static_cast<std::size_t>(static_cast<const char*>(found) - piece.data());
    }
    // A "\r" before the next "\n" ends the line first; for "a\rb\nc" from 0 the line ends after
    // the "\r", at 2, and the next at 4.
    const void* carriage = std::memchr(piece.data() + from, '\r', lineFeed - from);
    if (carriage == nullptr) {
        // No line end in the rest of the piece gives npos.
        return lineFeed == piece.size() ? std::string_view::npos : lineFeed + 1;
    }
    const auto at = static_cast<std::size_t>(static_cast<const char*>(carriage) - piece.data());
    // Checks the byte after "\r" to take "\r\n" as one line end.
    if (at + 1 < piece.size()) {
        return piece[at + 1] == '\n' ? at + 2 : at + 1;
    }
    // A "\r" that ends the piece may be the first half of "\r\n" in the next one.
    return _sourceEnded ? at + 1 : std::string_view::npos;
}

// Feeds the piece's whole lines to the masker and moves the unconsumed tail to the front of the
// piece.
void MaskingReader::_maskPiece() {
    const std::string_view piece(_piece.data(), _pieceUsed);
    std::size_t done = 0;
    // A file that is not text has no masker and is copied unchanged.
    if (!_masker) {
        _out.assign(piece);
        done = piece.size();
    } else {
        // Reserves room above the piece size, since masked output can be longer than its input.
        _out.reserve(piece.size() + piece.size() / 8);
        std::size_t lineFeed = std::string_view::npos;
        while (done < piece.size()) {
            const std::size_t lineEnd = _lineEndIn(piece, done, lineFeed);
            const std::size_t end = lineEnd == std::string_view::npos ? piece.size() : lineEnd;
            // A line without its end is kept for the next piece, unless it fills the piece or the
            // file ends with it.
            if (lineEnd == std::string_view::npos && !_sourceEnded && done > 0) {
                break;
            }
            // When a line fills the whole piece, it is masked in parts of the piece's size rather
            // than held back.
            _masker->maskLine(piece.substr(done, end - done), _out);
            done = end;
        }
        // `finish` runs once, after the last bytes of the file have been masked.
        if (_sourceEnded && done == piece.size()) {
            _masker->finish(_out);
        }
    }
    // The kept tail may overlap its new place, hence memmove.
    std::memmove(_piece.data(), _piece.data() + done, _pieceUsed - done);
    _pieceUsed -= done;
}

} // namespace tarvimedic::secrets
