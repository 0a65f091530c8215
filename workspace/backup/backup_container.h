#pragma once

#include "common/status.h"
#include "workspace/backup/byte_stream.h"

#include <memory>
#include <string>
#include <string_view>

// The encrypted container of a backup: one line of ASCII,
//   "ORVBKP1|" salt-hex "|" nonce-hex "|" MAC-hex "|" Base64(ciphertext)
// where the ciphertext is the archive text XOR-ed with the backup keystream
// and the MAC is HMAC-SHA-256 over magic, raw salt, raw nonce and ciphertext.

inline constexpr std::string_view kContainerMagic = "ORVBKP1|";
inline constexpr char kNotABackupReason[] = "This file is not a valid Orvane backup copy.";
inline constexpr char kIncompleteReason[] = "This backup file appears incomplete.";
inline constexpr char kDamagedReason[] = "This backup file appears damaged or incomplete.";
inline constexpr char kWrongPasswordReason[] = "Incorrect backup password or damaged backup file.";

std::string BackupMac(std::string_view macKey, std::string_view salt, std::string_view nonce,
                      std::string_view ciphertext);

// The whole container of an archive text held in memory.
std::string SealBackupContainer(std::string_view archiveText, std::string_view password);

struct OpenedContainer {
    Status status;        // on failure, one of the four reasons above
    std::string archive;  // the archive text on success
};
OpenedContainer OpenBackupContainer(std::string_view containerText, std::string_view password);

// Encrypts archive bytes as they are written and keeps the ciphertext in
// `cipherOut`; Finish gives the container's head ("ORVBKP1|salt|nonce|mac|"),
// which the Base64 of the ciphertext follows.
class ContainerSealer : public ByteSink {
public:
    ContainerSealer(std::string_view password, ByteSink& cipherOut);
    ~ContainerSealer() override;
    Status Write(std::string_view plain) override;
    // Nothing can be written after it.
    Status Finish(std::string& head);

private:
    struct State;
    std::unique_ptr<State> state_;
    ByteSink& cipherOut_;
};

// Writes the Base64 text of bytes that arrive in pieces of any size.
class Base64Writer : public ByteSink {
public:
    explicit Base64Writer(ByteSink& out) : out_(out) {}
    Status Write(std::string_view bytes) override;
    Status Finish();

private:
    ByteSink& out_;
    std::string pending_;
};

// Checks a container read from `source` and, when `plainOut` is given,
// decrypts it there. The MAC is checked over the whole ciphertext before a
// byte is decrypted, and again while decrypting, so a file changed between
// the two readings fails too (what `plainOut` received must then be dropped).
Status OpenContainerStream(ByteSource& source, std::string_view password, ByteSink* plainOut);
