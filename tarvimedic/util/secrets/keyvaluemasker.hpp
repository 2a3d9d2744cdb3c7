#pragma once
// The masker of key=value files: Java properties, INI, .conf and .env files. A line
// "key=value" or "key: value" (spaces around the separator allowed, "export " before an .env
// key) whose key is secret has its value masked, inside its quotes when it is quoted, and the
// lines that continue it after a trailing backslash are emptied; every other value, and comments
// ('#', ';', '!'), get the value rules. Section headers stay as they are.

#include "tarvimedic/util/secrets/linemasker.hpp"

namespace tarvimedic::secrets {

class KeyValueMasker : public LineMasker {
protected:
    void _maskContent(std::string_view content, std::string& out) override;

private:
    void _maskEntry(std::string_view content, std::string& out);

    // The line before ended in a backslash: this line continues its value.
    bool _continued = false;
    // The value being continued is a secret.
    bool _continuedSecret = false;
};

} // namespace tarvimedic::secrets
