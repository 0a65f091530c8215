#include "workspace/core/machine_identity.h"

#include "common/text.h"
#include "lib/crypto/digest.h"
#include "platform/local_network.h"

#include <cstdlib>

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::string ComputeMachineId(const std::string& baseDir) {
    const std::string hostText = Environment("COMPUTERNAME") + "|" + Environment("HOSTNAME") + "|" +
                                 Environment("USER") + "|" + Environment("USERNAME") + "|" + baseDir;
    return "OVM-" + ToUpperAscii(Sha256Hex("ORVANE_HW|" + hostText).substr(0, 12));
}

std::string PickLanAddress(const std::vector<std::string>& addresses) {
    for (const auto& address : addresses) {
        const std::string text = Trim(address);
        if (StartsWith(text, "192.168.") || StartsWith(text, "10.") || StartsWith(text, "172.")) return text;
    }
    return "127.0.0.1";
}

std::string DetectLanAddress() { return PickLanAddress(LocalIPv4Addresses()); }
