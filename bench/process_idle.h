#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Waiting for a process's start-up work (building its index, reading tags)
// to end before timing it, so that the figures are not of two jobs sharing
// the cores.

// The fields of /proc/<pid>/stat after the name (the name may hold spaces):
// the first is the state, the second the parent's id.
inline std::vector<std::string> StatFields(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text;
    if (!std::getline(stat, text) || text.rfind(')') == std::string::npos) return {};
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> list;
    for (std::string field; fields >> field;) list.push_back(field);
    return list;
}

// The processor time the process and its children (the engine hands some
// work to child processes) have used, in clock ticks; -1 when it is gone.
inline long long ProcessorTicks(pid_t pid) {
    const auto ticks = [](const std::vector<std::string>& fields) {
        return fields.size() > 12 ? std::stoll(fields[11]) + std::stoll(fields[12]) : 0;  // utime, stime
    };
    const std::vector<std::string> own = StatFields(std::to_string(pid));
    if (own.empty()) return -1;
    long long total = ticks(own);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::vector<std::string> fields = StatFields(name);
        if (fields.size() > 1 && fields[1] == std::to_string(pid)) total += ticks(fields);
    }
    return total;
}

// Waits until the process has used under a tenth of a core for four half
// seconds in a row (work started a moment after start-up counts too), at most
// `limit`; the seconds waited.
inline double WaitUntilIdle(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto start = std::chrono::steady_clock::now();
    constexpr auto kWindow = std::chrono::milliseconds(500);
    constexpr int kQuietWindows = 4;
    long long before = ProcessorTicks(pid);
    for (int quiet = 0; before >= 0 && quiet < kQuietWindows && std::chrono::steady_clock::now() - start < limit;) {
        std::this_thread::sleep_for(kWindow);
        const long long after = ProcessorTicks(pid);
        quiet = after >= 0 && after - before < 5 ? quiet + 1 : 0;  // ticks are hundredths of a second
        before = after;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
