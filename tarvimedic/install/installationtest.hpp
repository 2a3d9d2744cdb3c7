#pragma once
// The installation test, the one rule that both the collectors and the search apply: a
// directory is a Tarvion installation when it holds an entry named exactly
// "tarvi-services-config.yml", or an "svx" entry that lists an entry named exactly
// "wcs.nix.yml" or "wcs.win.yml". Names compare case-sensitively; the kind of entry does not
// matter. The caller lists the directories; this class only judges the names.

#include <string_view>

namespace tarvimedic {

inline constexpr std::string_view TARVI_SERVICES_CONFIG_FILENAME = "tarvi-services-config.yml";
inline constexpr std::string_view SVX_DIRECTORY_NAME = "svx";
inline constexpr std::string_view WCS_NIX_YML_FILENAME = "wcs.nix.yml";
inline constexpr std::string_view WCS_WIN_YML_FILENAME = "wcs.win.yml";

class InstallationTest {
public:
    // Notes one entry name of the tested directory.
    void seeEntry(std::string_view name) {
        _servicesConfig = _servicesConfig || name == TARVI_SERVICES_CONFIG_FILENAME;
        _svx = _svx || name == SVX_DIRECTORY_NAME;
    }
    // True when the answer depends on the listing of the "svx" entry: it exists and the
    // services configuration does not.
    bool needsSvxListing() const { return _svx && !_servicesConfig; }
    // Notes one entry name of the "svx" entry.
    void seeSvxEntry(std::string_view name) {
        _servicesFile =
            _servicesFile || name == WCS_NIX_YML_FILENAME || name == WCS_WIN_YML_FILENAME;
    }
    // The answer from the names seen so far.
    bool isInstallation() const { return _servicesConfig || (_svx && _servicesFile); }

private:
    bool _servicesConfig = false;
    bool _svx = false;
    bool _servicesFile = false;
};

} // namespace tarvimedic
