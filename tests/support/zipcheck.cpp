/*
 * Helpers shared by both platforms: entry names in order, and local calendar fields turned into
 * epoch seconds.
 */
#include "support/zipcheck.hpp"

#include <ctime>

namespace tarvimedic::test {

std::vector<std::string> namesOf(const std::vector<PythonZipEntry>& entries) {
    std::vector<std::string> names;
    for (const PythonZipEntry& entry : entries) {
        names.push_back(entry.name);
    }
    return names;
}

long long localSeconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // -1 lets mktime decide daylight saving for that date; an unrepresentable time comes back as
    // -1.
    t.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&t));
}

} // namespace tarvimedic::test
