#pragma once

#include <optional>
#include <string>
#include <string_view>

// Per-user protection of secrets stored in settings files: AES-256-GCM under a
// random key kept in this account's configuration folder
// ($XDG_CONFIG_HOME/orvane/, else ~/.config/orvane/, the key file mode 0600).
// Another account, or a copy of the settings file alone, cannot read them.

inline constexpr std::string_view kProtectedSecretPrefix = "ovdp1:";

// "ovdp1:" + Base64(nonce | ciphertext | tag); nothing when the key cannot be
// read or created. An empty secret stays empty.
std::optional<std::string> ProtectSecret(std::string_view plain);

// The plain secret of a protected value; a value without the prefix is taken
// as a plain secret and returned unchanged. Nothing when the value cannot be
// unprotected (another account's key, damage).
std::optional<std::string> UnprotectSecret(std::string_view stored);

bool IsProtectedSecret(std::string_view stored);
