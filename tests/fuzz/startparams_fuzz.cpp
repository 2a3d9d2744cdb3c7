// The configuration-file reader on any file content: a ticket number or the reader's error
// (std::runtime_error with its message), never a crash; a ticket read gives its text form.

#include "fuzzsupport.hpp"

#include "tarvimedic/core/startparams.hpp"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tarvimedic::fuzz::ScratchFile scratch("tarvimedic-config.json");
    const std::string& path = scratch.write(tarvimedic::fuzz::asText(data, size));
    tarvimedic::StartParams params;
    try {
        params.fromConfigFile(path);
    } catch (const std::runtime_error& e) {
        tarvimedic::fuzz::check(!params.ticketNumber.has_value(), "a failure reads no ticket");
        return 0;
    }
    tarvimedic::fuzz::check(params.ticketNumber.has_value(), "a success reads a ticket");
    const std::string text = tarvimedic::ticketText(*params.ticketNumber);
    if (tarvimedic::ticketIsEmpty(params.ticketNumber)) {
        tarvimedic::fuzz::check(!params.ticketNumber->is_string() || text.empty(),
                                "an empty text ticket has an empty text");
    }
    return 0;
}
