#pragma once

#include <string>
#include <vector>

// "OVM-" and the first 12 hexadecimal digits, upper case, of the SHA-256 of
// "ORVANE_HW|" + COMPUTERNAME|HOSTNAME|USER|USERNAME|<program folder> (missing
// variables count as empty). Moving the program therefore gives a new identifier.
std::string ComputeMachineId(const std::string& baseDir);

// The first address that starts with "192.168.", "10." or "172.", else "127.0.0.1".
std::string PickLanAddress(const std::vector<std::string>& addresses);
// PickLanAddress over this machine's interfaces.
std::string DetectLanAddress();
