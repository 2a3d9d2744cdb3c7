#pragma once
// The masker of JSON text, token by token across lines: the value of a member whose name is a
// secret key, and every scalar nested inside such a value, becomes "********" (strings keep
// their quotes, numbers become that string; true, false and null stay); every other string
// gets the value rules. Names, punctuation and blanks stay as they are.

#include "tarvimedic/util/secrets/linemasker.hpp"

#include <string>
#include <vector>

namespace tarvimedic::secrets {

class JsonMasker : public LineMasker {
protected:
    void _maskContent(std::string_view content, std::string& out) override;

private:
    struct Frame {
        bool isObject = false;
        // Everything inside is secret.
        bool secret = false;
    };

    // True when the value that comes next is secret.
    bool _valueIsSecret() const;
    // Handles the string that starts at `content[at]` (the opening quote); returns where it ends.
    std::size_t _string(std::string_view content, std::size_t at, std::string& out);
    // Handles the bare token (number, true, false, null) at `content[at]`; returns its end.
    std::size_t _bareToken(std::string_view content, std::size_t at, std::string& out);

    std::vector<Frame> _frames;
    // In an object: the next string is a member name.
    bool _expectName = false;
    // The current member's name is a secret key.
    bool _memberSecret = false;
};

} // namespace tarvimedic::secrets
