#pragma once
// A file's bytes with their secrets masked, as they stream: the reader pulls pieces from its
// source, cuts them into lines and hands each line through the masker of the file's format, so
// that memory stays bounded by the piece size whatever the file's size. A file whose first piece
// is not text (a NUL byte, or bytes that are not UTF-8) goes through unchanged.

#include "tarvimedic/util/secrets/linemasker.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvimedic::secrets {

// The formats that have a masker of their own.
enum class TextFormat { yaml, keyValue, json, xml, plain };

// The format of the file named `fileName` (a base name or a path), from its extension: .yml and
// .yaml; .properties, .ini, .conf, .cfg, .cnf, .env (and ".env.*"); .json; .xml; .config files
// and files without an extension are XML when `firstBytes` begin with '<' (after blanks), and
// key=value files or plain text otherwise; anything else is plain text.
TextFormat textFormatOf(std::string_view fileName, std::string_view firstBytes);

// A new masker for `format`.
std::unique_ptr<LineMasker> makeLineMasker(TextFormat format);

// True when `bytes`, the beginning of a file, are text: no NUL byte, and well-formed UTF-8 apart
// from a sequence that the end of `bytes` cuts short.
bool looksLikeText(std::string_view bytes);

class MaskingReader {
public:
    // Fills the buffer with the next bytes of the file and returns how many; 0 at its end.
    using Source = std::function<std::size_t(std::span<char> buffer)>;

    // The first piece decides: of up to `pieceBytes`, it is read before anything is handed on. A
    // line longer than `pieceBytes` is masked in pieces of that size.
    MaskingReader(Source source, std::string fileName, std::size_t pieceBytes = 1 << 20);

    // Fills `buffer` with the next masked bytes and returns how many; 0 at the end.
    std::size_t read(std::span<char> buffer);

    // How many values were masked so far.
    std::uint64_t maskedValues() const;

private:
    // Reads the source until the piece buffer is full or the file ends.
    void _fill();
    // Masks what the piece buffer holds into the output.
    void _maskPiece();
    // The end (one past the line end) of the line that starts at `from` in `piece`, or npos when
    // the piece holds no whole line end there. `lineFeed`: where the next "\n" at or after an
    // earlier `from` is, kept by the caller for the piece (npos at its start).
    std::size_t _lineEndIn(std::string_view piece, std::size_t from, std::size_t& lineFeed) const;

    Source _source;
    std::string _fileName;
    std::vector<char> _piece;
    std::size_t _pieceUsed = 0;
    bool _sourceEnded = false;
    bool _decided = false;
    std::unique_ptr<LineMasker> _masker;
    std::string _out;
    std::size_t _outTaken = 0;
};

} // namespace tarvimedic::secrets
