#pragma once

#include <string>

class TOrvaneManager;

// The whole workspace picture for the interface in one answer (identity,
// update state, masked settings and the documents it shows). Local work only.
std::string BuildInfoAnswer(TOrvaneManager& manager);

// Who answers at this address, for phones looking for the engine on the LAN.
std::string BuildPingAnswer(const TOrvaneManager& manager);
