/*
 * Lists serial devices that may be modems and asks one of them for its identity.
 * SerialPortCandidates scans /dev by name and adds by-id links whose target is not listed yet.
 * ProbeSerialModem sets up the line, empties the input and sends two commands, each followed by a
 * fixed wait and one read of what has arrived. Answers are handed back raw; an empty one means
 * that the write failed or nothing came in time.
 */
#include "platform/serial_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

namespace {

namespace fs = std::filesystem;

// stat follows links, so a by-id link is judged by the device it points to.
bool IsCharacterDevice(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

void AddMatching(const fs::path& folder, std::string_view prefix, std::vector<std::string>& found) {
    std::error_code error;
    // The error_code forms do not throw: a missing /dev/serial/by-id adds nothing, and a failure
    // midway keeps what was found.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.starts_with(prefix) && IsCharacterDevice(entry->path().string())) found.push_back(entry->path().string());
    }
}

bool ConfigurePort(int descriptor) {
    termios settings{};
    if (::tcgetattr(descriptor, &settings) != 0) return false;
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, B115200) != 0 || ::cfsetospeed(&settings, B115200) != 0) return false;
    return ::tcsetattr(descriptor, TCSANOW, &settings) == 0;
}

// Whatever the device has sent so far, without waiting.
std::string ReadExisting(int descriptor) {
    std::string text;
    char buffer[512];
    // At most 64 reads of 512 bytes, 32768 in all, so a device that keeps sending cannot hold the
    // caller here.
    for (int rounds = 0; rounds < 64; ++rounds) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

bool WriteAll(int descriptor, std::string_view text) {
    while (!text.empty()) {
        const ssize_t sent = ::write(descriptor, text.data(), text.size());
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

std::string Ask(int descriptor, std::string_view command, std::chrono::milliseconds wait) {
    if (!WriteAll(descriptor, command)) return {};
    std::this_thread::sleep_for(wait);
    return ReadExisting(descriptor);
}

}  // namespace

std::vector<std::string> SerialPortCandidates() {
    std::vector<std::string> found;
    AddMatching("/dev", "ttyUSB", found);
    AddMatching("/dev", "ttyACM", found);
    std::vector<std::string> links;
    AddMatching("/dev/serial/by-id", "", links);
    for (const std::string& link : links) {
        std::error_code error;
        // Resolving turns a link into a form like /dev/ttyUSB0, which the first two scans stored,
        // so the two can be compared. A link that cannot be resolved is kept under its own name.
        const std::string target = fs::canonical(link, error).string();
        if (error || std::find(found.begin(), found.end(), target) == found.end()) found.push_back(link);
    }
    std::sort(found.begin(), found.end());
    return found;
}

ModemProbe ProbeSerialModem(const std::string& path) {
    ModemProbe probe;
    if (!IsCharacterDevice(path)) return probe;
    const int descriptor = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return probe;
    if (ConfigurePort(descriptor)) {
        probe.opened = true;
        ReadExisting(descriptor);  // drop what was waiting before the questions
        // The wait must cover the modem's reply time: a model answer later than 180 ms would be
        // read as part of the serial answer.
        probe.modelAnswer = Ask(descriptor, "AT+GMM\r\n", std::chrono::milliseconds(180));
        probe.serialAnswer = Ask(descriptor, "AT+CGSN\r\n", std::chrono::milliseconds(220));
    }
    ::close(descriptor);
    return probe;
}
