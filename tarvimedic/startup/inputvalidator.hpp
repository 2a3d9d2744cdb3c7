#pragma once
// Checks of user input and the console prompt loop: installation types, installation
// locations, pattern validators.

#include "tarvimedic/core/collected.hpp"
#include "tarvimedic/core/startparams.hpp"
#include "tarvimedic/util/defaultifnone.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tarvimedic {

// Checks one text and returns the accepted value; throws BadInputError when it is rejected.
using ItemValidator = std::function<std::string(const std::string& item)>;
// Checks a list item by item; absent for an absent or empty list.
using ListValidator = std::function<Locations(const Locations& items)>;

// Applies `validator` to each item in order; the first failure ends the validation.
ListValidator multiValidator(ItemValidator validator);

// The installation type constant for `targetInstallationType`: "local" or "docker" (exact
// comparison); any other text is rejected with BadInputError. The entry and the window use it.
std::string getConstantInstallType(const std::string& targetInstallationType);

// Checks locations by installation type: paths on disk ("local") or containers ("docker").
Locations validateTarviLocations(const Locations& locations, const std::string& installType);

// Accepts paths at which something exists (links count when their target exists).
Locations validatePathsExist(const Locations& paths);

// Accepts container ids or names that the Docker Engine knows, unchanged.
Locations validateContainersExist(const Locations& containers);

// A validator that accepts texts whose start `pattern` matches, and rejects others with
// BadInputError(`errorMsg`).
ItemValidator makeValidatorFunc(const std::string& pattern, const std::string& errorMsg);

std::string _validate(const std::string& rawInput, const std::string& pattern,
                      const std::string& errorMsg);

// A match anchored at the start of `inputstr`; it reaches the end only when `pattern` demands.
bool _match(const std::string& inputstr, const std::string& pattern);

enum class MatchCase { yes, no };

// Prompts on the console until `validationFunction` accepts an entry (and, with
// `confirmMessage`, a second entry gives the same value). Rejections are reported with
// "Please try again." and asked again; end of input and Ctrl+C leave as errors.
std::string promptForValidInput(const std::string& promptMessage,
                                const ItemValidator& validationFunction,
                                const std::optional<std::string>& confirmMessage = std::nullopt,
                                MatchCase matchCase = MatchCase::yes);

} // namespace tarvimedic
