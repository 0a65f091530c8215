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

// Opens a container whose text arrives in pieces of any size, in one pass:
// the head is read, then the ciphertext is authenticated and decrypted as it
// streams and the plaintext handed to `plainOut` (when given) before the MAC
// is known. What `plainOut` received counts only when Finish succeeds; the
// caller drops it otherwise, so nothing may be acted on before.
class ContainerOpener : public ByteSink {
public:
    ContainerOpener(std::string_view password, ByteSink* plainOut);
    ~ContainerOpener() override;
    // Never fails: a refused container is reported by Finish, and what follows a refusal is ignored.
    Status Write(std::string_view text) override;
    // The container's verdict, one of the four reasons above on failure.
    // Nothing can be written after it.
    Status Finish();
    // What `plainOut` said: its first failure ends the decryption (the MAC
    // is still computed to the end, so Finish can tell a wrong password).
    const Status& Delivered() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Reads a container from `source` through a ContainerOpener: the container's
// refusal, else what `plainOut` said.
Status OpenContainerStream(ByteSource& source, std::string_view password, ByteSink* plainOut);
