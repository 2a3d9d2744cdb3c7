/*
 * Rethrows a captured exception to read its text: what() for standard exceptions, a fixed phrase
 * otherwise, "None" when empty.
 */
#include "tarvimedic/core/errors.hpp"

namespace tarvimedic {

std::string describe(const std::exception_ptr& error) {
    if (!error) {
        return "None";
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace tarvimedic
