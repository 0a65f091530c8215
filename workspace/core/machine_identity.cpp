/*
 * Turns the host name, the account name and a folder into a hashed installation identifier, and
 * picks a LAN address from the interface list; a name that cannot be read becomes empty and a list
 * without a match gives loopback, so both still yield a value.
 */
#include "workspace/core/machine_identity.h"

#include "common/text.h"
#include "lib/crypto/digest.h"
#include "platform/local_network.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace {

std::string HostName() {
    // The buffer has one byte more than gethostname is offered; it stays zero, so a name cut to
    // fit still ends.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// The account the engine runs as, whatever the environment says.
std::string AccountName() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A zero result with a null `found` means the account has no entry, so both are tested.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    return found->pw_name;
}

}  // namespace

std::string MachineIdFrom(const MachineNames& names, const std::string& baseDir) {
    // Empty names keep their separators: host "pc", account "anna" and folder "/opt/x/" give
    // "pc|||anna|/opt/x/".
    const std::string hostText = names.computerName + "|" + names.hostName + "|" + names.user + "|" +
                                 names.userName + "|" + baseDir;
    return "OVM-" + ToUpperAscii(Sha256Hex("ORVANE_HW|" + hostText).substr(0, 12));
}

MachineNames SystemMachineNames() {
    MachineNames names;
    names.computerName = HostName();
    names.userName = AccountName();
    return names;
}

std::string ComputeMachineId(const std::string& baseDir) { return MachineIdFrom(SystemMachineNames(), baseDir); }

std::string PickLanAddress(const std::vector<std::string>& addresses) {
    for (const auto& address : addresses) {
        const std::string text = Trim(address);
        if (StartsWith(text, "192.168.") || StartsWith(text, "10.") || StartsWith(text, "172.")) return text;
    }
    return "127.0.0.1";
}

std::string DetectLanAddress() { return PickLanAddress(LocalIPv4Addresses()); }
