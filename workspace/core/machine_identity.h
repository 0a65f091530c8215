#pragma once

#include <string>
#include <vector>

// The four names the installation identifier is made of. On Linux they come
// from the system, never from the environment (which a login shell, systemd
// and a desktop autostart set differently): the computer name is the host
// name, the user name the account the engine runs as, and the other two,
// which would only repeat those, are empty.
struct MachineNames {
    std::string computerName;
    std::string hostName;
    std::string user;
    std::string userName;
};
MachineNames SystemMachineNames();

// "OVM-" and the first 12 hexadecimal digits, upper case, of the SHA-256 of
// "ORVANE_HW|" + computer name|host name|user|user name|<program folder>.
// Moving the program therefore gives a new identifier.
std::string MachineIdFrom(const MachineNames& names, const std::string& baseDir);
// MachineIdFrom over the system's names.
std::string ComputeMachineId(const std::string& baseDir);

// The first address that starts with "192.168.", "10." or "172.", else "127.0.0.1".
std::string PickLanAddress(const std::vector<std::string>& addresses);
// PickLanAddress over this machine's interfaces.
std::string DetectLanAddress();
