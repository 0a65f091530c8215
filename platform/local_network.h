#pragma once

#include <cstdint>
#include <string>
#include <vector>

// True when a TCP connection to 127.0.0.1 on that port is accepted.
bool CanConnectLocal(uint16_t port);

// The IPv4 addresses of this machine's interfaces that are up, loopback included.
std::vector<std::string> LocalIPv4Addresses();
