#pragma once

#include <sys/types.h>

#include <fstream>
#include <stdexcept>
#include <string>

// Memory figures of a running process, read from /proc, for the benchmarks.

// A "<field>:" line of /proc/<pid>/status, in kB.
inline double StatusKib(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
    throw std::runtime_error("no " + field + " for process " + std::to_string(pid));
}

inline double ResidentMiB(pid_t pid) { return StatusKib(pid, "VmRSS") / 1024.0; }
inline double PeakMiB(pid_t pid) { return StatusKib(pid, "VmHWM") / 1024.0; }
// Starts the peak over from the present resident size.
inline void ResetPeak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }
