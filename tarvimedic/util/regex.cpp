/*
 * Wraps PCRE2 in its 8-bit API: each pattern is compiled into four forms, unanchored and anchored,
 * each with and without UTF mode. `matchAtStart` and `search` pick the anchored or unanchored
 * form; a subject that is not valid UTF-8 makes the UTF form fail with a UTF error, and the same
 * search is then rerun on the byte form. Failures other than "no match" become exceptions.
 */
#include "tarvimedic/util/regex.hpp"

// PCRE2 requires the code unit width to be defined before pcre2.h is included; 8 selects the UTF-8
// and byte functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <utility>

namespace tarvimedic {

namespace {

std::string errorText(int code) {
    std::array<PCRE2_UCHAR, 256> buffer{};
    // A negative result means the code is unknown or its message does not fit the buffer; the
    // number is reported instead.
    if (pcre2_get_error_message(code, buffer.data(), buffer.size()) < 0) {
        return "PCRE2 error " + std::to_string(code);
    }
    return reinterpret_cast<const char*>(buffer.data());
}

// Returns an owning pointer that the caller must free, or null; `error` may be null when the
// reason is not wanted.
pcre2_code* compile(std::string_view pattern, uint32_t options, std::string* error) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     options, &errorCode, &errorOffset, nullptr);
    if (code == nullptr) {
        if (error != nullptr) {
            *error = "invalid regular expression \"" + std::string(pattern) + "\" at offset " +
                     std::to_string(errorOffset) + ": " + errorText(errorCode);
        }
        return nullptr;
    }
    // Without JIT support the interpreter runs the same pattern; the failure is not an error.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return code;
}

// PCRE2's UTF-8 validity errors form one contiguous negative range, from ERR1 down to ERR21.
bool isUtfError(int rc) {
    return rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21;
}

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const noexcept { pcre2_match_data_free(data); }
};

// 1: a match; 0: none; otherwise the negative PCRE2 result.
int runMatch(const pcre2_code* code, std::string_view subject, uint32_t options = 0) {
    // Match data is created for each call from the pattern's capture count, so matches share no
    // mutable state.
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create_from_pattern(code, nullptr));
    if (!data) {
        throw std::bad_alloc();
    }
    // An empty view may carry a null pointer, which PCRE2 refuses even for length 0.
    const char* text = subject.empty() ? "" : subject.data();
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text), subject.size(), 0, options,
                               data.get(), nullptr);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        // JIT code keeps its backtracking on a small fixed stack; a long subject under a repeated
        // group can fill it. The interpreter keeps it on the heap.
        return runMatch(code, subject, options | PCRE2_NO_JIT);
    }
    if (rc >= 0) {
        return 1;
    }
    // Maps PCRE2's result onto the three cases above: any non-negative count (a match) gives 1,
    // "no match" gives 0.
    return rc == PCRE2_ERROR_NOMATCH ? 0 : rc;
}

} // namespace

void Regex::CodeDeleter::operator()(pcre2_real_code_8* code) const noexcept {
    pcre2_code_free(code);
}

Regex::Regex(std::string_view pattern)
    : _pattern(pattern) {
    const uint32_t utf = PCRE2_UTF | PCRE2_UCP;
    std::string error;
    _search.reset(compile(pattern, utf, &error));
    if (!_search) {
        throw RegexError(error);
    }
    // Only the first compilation's failure throws; the other forms are compiled without capturing
    // an error, and a byte form that does not compile stays null.
    _anchored.reset(compile(pattern, utf | PCRE2_ANCHORED, nullptr));
    _bytesSearch.reset(compile(pattern, 0, nullptr));
    _bytesAnchored.reset(compile(pattern, PCRE2_ANCHORED, nullptr));
}

Regex::~Regex() = default;
// Moving transfers ownership of all four compiled forms; a moved-from Regex holds nulls.
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::matchAtStart(std::string_view subject) const {
    return _match(subject, true);
}

bool Regex::search(std::string_view subject) const {
    return _match(subject, false);
}

bool Regex::_match(std::string_view subject, bool anchored) const {
    const Code& code = anchored ? _anchored : _search;
    int rc = runMatch(code.get(), subject);
    // A UTF error means the subject is not valid UTF-8, so the byte form of the same anchoring is
    // tried.
    if (isUtfError(rc)) {
        const Code& bytes = anchored ? _bytesAnchored : _bytesSearch;
        // A pattern that compiles only in UTF mode cannot match a subject that is not valid UTF-8.
        if (!bytes) {
            return false;
        }
        rc = runMatch(bytes.get(), subject);
    }
    // Any other negative result, such as a match limit being reached, throws rather than reporting
    // "no match".
    if (rc < 0) {
        throw std::runtime_error("regular expression \"" + _pattern +
                                 "\" failed: " + errorText(rc));
    }
    return rc == 1;
}

} // namespace tarvimedic
