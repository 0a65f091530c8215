/*
 * Turns moments into text, in local time by a pattern or in UTC in one fixed form. Both the
 * overload taking whole seconds and LocalNow hand over to the time_point overload, the one place
 * where patterns are read.
 */
#include "common/time_format.h"

#include <cstdio>
#include <ctime>

namespace {

// The width is a minimum filled with zeros: 5 at width 2 gives "05", while a longer number keeps
// its digits.
void AppendNumber(std::string& out, long value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*ld", width, value);
    out += buffer;
}

}  // namespace

std::string FormatLocalTime(std::chrono::system_clock::time_point moment, std::string_view pattern) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    std::string out;
    // Each token starts with a different letter, so the order of the tests does not matter. An
    // incomplete token, such as a single "m", falls through to the last branch and is copied.
    for (size_t i = 0; i < pattern.size();) {
        const std::string_view rest = pattern.substr(i);
        if (rest.substr(0, 4) == "yyyy") { AppendNumber(out, local.tm_year + 1900, 4); i += 4; }
        else if (rest.substr(0, 3) == "zzz") { AppendNumber(out, static_cast<long>(millis < 0 ? millis + 1000 : millis), 3); i += 3; }
        else if (rest.substr(0, 2) == "mm") { AppendNumber(out, local.tm_mon + 1, 2); i += 2; }
        else if (rest.substr(0, 2) == "dd") { AppendNumber(out, local.tm_mday, 2); i += 2; }
        else if (rest.substr(0, 2) == "hh") { AppendNumber(out, local.tm_hour, 2); i += 2; }
        else if (rest.substr(0, 2) == "nn") { AppendNumber(out, local.tm_min, 2); i += 2; }
        else if (rest.substr(0, 2) == "ss") { AppendNumber(out, local.tm_sec, 2); i += 2; }
        else { out.push_back(pattern[i]); ++i; }
    }
    return out;
}

std::string FormatLocalTime(std::time_t seconds, std::string_view pattern) {
    // A time_t holds whole seconds, so "zzz" gives "000" here.
    return FormatLocalTime(std::chrono::system_clock::from_time_t(seconds), pattern);
}

std::string LocalNow(std::string_view pattern) {
    return FormatLocalTime(std::chrono::system_clock::now(), pattern);
}

std::string UtcNowIso8601() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}
