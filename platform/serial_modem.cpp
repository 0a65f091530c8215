/*
 * Sends one text message by driving a modem with AT commands. SendModemText checks the path, opens
 * and locks the port, sets up the line and writes three pieces with a fixed pause after each. The
 * modem's output is read once, after the last pause, and decides the outcome if all writes
 * succeeded. Prompts between the steps are not awaited, so the pauses carry the timing. PortHandle
 * closes the descriptor on each return path, which also gives up the lock.
 */
#include "platform/serial_modem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kCtrlZ = 26;
constexpr char kEscape = 27;

// Owns the descriptor. Copying is barred because two owners would close it twice; the -1 of a
// failed open is held but not closed.
class PortHandle {
public:
    explicit PortHandle(int descriptor) : descriptor_(descriptor) {}
    ~PortHandle() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    PortHandle(const PortHandle&) = delete;
    PortHandle& operator=(const PortHandle&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

bool ConfigureRaw115200(int descriptor) {
    termios settings{};
    if (::tcgetattr(descriptor, &settings) != 0) return false;
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    // With both at 0, read() returns at once even when nothing has arrived, which lets
    // ReadExisting end.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, B115200) != 0 || ::cfsetospeed(&settings, B115200) != 0) return false;
    // Once the settings are in place, the flush drops waiting bytes in both directions, so an old
    // ERROR is not taken for the answer to this message.
    if (::tcsetattr(descriptor, TCSANOW, &settings) != 0) return false;
    ::tcflush(descriptor, TCIOFLUSH);
    return true;
}

// Writes all of `bytes`, waiting for room until `deadline` at most.
bool WriteAll(int descriptor, const std::string& bytes, Clock::time_point deadline) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        // A negative timeout would make poll wait without limit, so a passed deadline must return
        // before it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd waitFor{descriptor, POLLOUT, 0};
        ::poll(&waitFor, 1, static_cast<int>(left.count()));
    }
    return true;
}

// Everything the modem has sent so far, without waiting for more.
std::string ReadExisting(int descriptor) {
    std::string answer;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(descriptor, buffer, sizeof buffer);
        if (n > 0) {
            answer.append(buffer, static_cast<size_t>(n));
            // Ends the loop for a device that keeps sending: it stops once more than 65536 bytes
            // are held.
            if (answer.size() > 64 * 1024) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    return answer;
}

std::string CleanNumber(const std::string& number) {
    std::string clean;
    // The cast keeps bytes from 0x80 up; as signed chars they would be negative and fall below
    // 0x20.
    for (const char c : number)
        if (c != '"' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean += c;
    return clean;
}

std::string CleanText(const std::string& text) {
    std::string clean;
    for (const char c : text)
        if (c != kCtrlZ && c != kEscape) clean += c;
    return clean;
}

}  // namespace

ModemPortCheck CheckModemPort(const std::string& port) {
    // The prefix is tested before and after resolving: with an existing /tmp/x, the path
    // /dev/../tmp/x passes here and fails below.
    if (port.rfind("/dev/", 0) != 0) return ModemPortCheck::NotUnderDev;
    char resolved[PATH_MAX];
    if (!::realpath(port.c_str(), resolved)) return ModemPortCheck::NotCharacterDevice;
    if (std::string(resolved).rfind("/dev/", 0) != 0) return ModemPortCheck::NotUnderDev;
    struct stat info {};
    if (::stat(resolved, &info) != 0 || !S_ISCHR(info.st_mode)) return ModemPortCheck::NotCharacterDevice;
    return ModemPortCheck::Usable;
}

ModemOutcome SendModemText(const std::string& port, const std::string& number, const std::string& text,
                           const ModemTimings& timings) {
    if (CheckModemPort(port) != ModemPortCheck::Usable) return ModemOutcome::PortUnusable;
    // O_NONBLOCK keeps open() from waiting for a carrier and lets WriteAll enforce its deadline;
    // O_NOCTTY keeps the port from becoming the controlling terminal.
    PortHandle handle(::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    const int fd = handle.get();
    if (fd < 0) return ModemOutcome::PortUnusable;
    // One sender at a time: a second send finds the port taken and fails.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return ModemOutcome::PortUnusable;
    if (!::isatty(fd) || !ConfigureRaw115200(fd)) return ModemOutcome::PortUnusable;

    const auto exchangeEnd = Clock::now() + timings.exchangeLimit;
    const auto step = [&](const std::string& bytes, std::chrono::milliseconds pause) {
        // The earlier limit wins: with the defaults, a write starting 7000 ms in gets 2000 ms, not
        // 3000. Pauses are not shortened, so the last one can run past exchangeLimit.
        if (!WriteAll(fd, bytes, std::min(Clock::now() + timings.writeLimit, exchangeEnd))) return false;
        std::this_thread::sleep_for(pause);
        return true;
    };
    if (!step("AT+CMGF=1\r", timings.afterTextMode) ||
        !step("AT+CMGS=\"" + CleanNumber(number) + "\"\r", timings.afterRecipient) ||
        !step(CleanText(text) + kCtrlZ, timings.afterMessage))
        return ModemOutcome::PortUnusable;

    const std::string answer = ReadExisting(fd);
    // Tested first, so an OK to one command does not hide an ERROR to another.
    if (answer.find("ERROR") != std::string::npos) return ModemOutcome::Refused;
    if (answer.find_first_not_of(" \r\n\t") == std::string::npos) return ModemOutcome::Silent;
    return ModemOutcome::Sent;
}
