/*
 * Reads the command line and the headless variable, builds the help and version texts, and
 * converts between ports and URLs. Arguments are compared in trimmed, lower-cased form, by the
 * same helpers in IsHeadlessMode and ParseCommandLine, so both agree on what a headless switch is.
 * The functions keep no state and print nothing; they only return values.
 */
#include "engine/startup_options.h"

#include "common/text.h"
#include "workspace/core/app_identity.h"

#include <charconv>

namespace {

std::string Normalised(const std::string& argument) { return ToLowerAscii(TrimView(argument)); }

bool IsHeadlessSwitch(const std::string& normalised) {
    return normalised == "--headless" || normalised == "--headless-server" || normalised == "--server-only";
}

}  // namespace

bool IsHeadlessMode(const std::vector<std::string>& arguments, const char* headlessVariable) {
    for (const auto& argument : arguments)
        if (IsHeadlessSwitch(Normalised(argument))) return true;
    // Null means the variable is not set. The value is not trimmed, so "1 " does not count.
    return headlessVariable != nullptr && ToUpperAscii(headlessVariable) == "1";
}

// The first argument that is neither blank nor a headless switch decides the action, and later
// ones are not looked at. With "--version --help" the result is ShowVersion. When no such argument
// exists, the action keeps its default.
StartupCommand ParseCommandLine(const std::vector<std::string>& arguments, const char* headlessVariable) {
    StartupCommand command;
    // Looks at all arguments up front, so "--help --headless" still sets headless although the
    // loop returns at "--help".
    command.headless = IsHeadlessMode(arguments, headlessVariable);
    for (const auto& argument : arguments) {
        const std::string normalised = Normalised(argument);
        if (normalised.empty() || IsHeadlessSwitch(normalised)) continue;
        if (normalised == "--help" || normalised == "-h") {
            command.action = StartupAction::ShowHelp;
        } else if (normalised == "--version") {
            command.action = StartupAction::ShowVersion;
        } else {
            command.action = StartupAction::RefuseArguments;
            // Keeps the argument as it was typed, not the normalised form.
            command.refused = argument;
        }
        return command;
    }
    return command;
}

std::string UsageLine(std::string_view programName) {
    return "Usage: " + std::string(programName) + " [--headless] [--help] [--version]\n";
}

std::string HelpText(std::string_view programName) {
    return UsageLine(programName) +
           "Offline music player: a local web engine that serves the player to this computer\n"
           "and to phones on the same network, shown in its own window on a desktop.\n"
           "\n"
           "  --headless     serve without a window (also --headless-server, --server-only,\n"
           "                 or ORVANE_HEADLESS=1); prints the address it listens at\n"
           "  --help         show this text and exit\n"
           "  --version      show the version and exit\n"
           "\n"
           "The engine listens on the first free port from 19031 to 19046.\n"
           "Data, updates and backups are kept beside the program when its folder can be\n"
           "written, else in $XDG_DATA_HOME/orvane-music (~/.local/share/orvane-music).\n";
}

std::string VersionText(std::string_view programName) {
    return std::string(programName) + " " + kAppVersion + "\n";
}

uint16_t ParsePortFromUrl(std::string_view url, uint16_t fallback) {
    const size_t scheme = url.find("://");
    if (scheme != std::string_view::npos) url = url.substr(scheme + 3);
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos) return fallback;
    std::string_view portText = url.substr(colon + 1);
    portText = TrimView(portText.substr(0, portText.find('/')));
    long value = 0;
    const char* end = portText.data() + portText.size();
    const auto result = std::from_chars(portText.data(), end, value);
    // from_chars must consume the whole text, so "80x" is refused, and a number too large for long
    // sets ec. The range check keeps the cast below from losing bits.
    if (portText.empty() || result.ec != std::errc() || result.ptr != end || value < 1 || value > 65535)
        return fallback;
    return static_cast<uint16_t>(value);
}

std::string EngineUrl(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
