// Times the backup cipher against plain OpenSSL SHA-256 on the same inputs:
// the keystream over 64 MiB against hashing those 64 MiB, and the key
// derivation against the 4,098 single hashes it is made of.
#include "bench/bench_timing.h"
#include "lib/crypto/backup_cipher.h"
#include "lib/crypto/digest.h"
#include "lib/crypto/random.h"

#include <cstdio>
#include <string>

namespace {

constexpr size_t kDataBytes = 64u << 20;
constexpr int kBulkRuns = 9;
constexpr int kKeyRuns = 21;
constexpr double kKeystreamThroughputGoal = 0.2;  // at least this share of SHA-256's throughput
constexpr double kKeyDerivationGoal = 1.5;

// The hashes of one key derivation, each over an input of the same size.
void PlainHashesOfKeyDerivation(const std::string& passphrase, const std::string& salt) {
    const std::string first = kBackupEncryptionLabel + passphrase + salt;
    const std::string round = std::string(32, 'd') + passphrase + salt;
    const std::string mac = kBackupMacLabel + std::string(32, 'k') + salt;
    volatile char sink = Sha256Bytes(first)[0];
    for (int i = 0; i < kBackupKeyRounds; ++i) sink = sink ^ Sha256Bytes(round)[0];
    sink = sink ^ Sha256Bytes(mac)[0];
}

bool ReportThroughput(const PairedTimes& times) {
    const double share = 1.0 / times.ratio;
    const bool ok = share >= kKeystreamThroughputGoal;
    std::printf("SHA-256 over 64 MiB baseline: %.1f ms (%.0f MiB/s)\n", times.baselineMs,
                64.0 / (times.baselineMs / 1000.0));
    std::printf("KeystreamXor over 64 MiB: %.1f ms, %.0f MiB/s = %.2fx SHA-256 throughput (goal >= %.1fx) %s\n",
                times.workMs, 64.0 / (times.workMs / 1000.0), share, kKeystreamThroughputGoal, ok ? "ok" : "MISSED");
    return ok;
}

}  // namespace

int main() {
    const std::string data = RandomBytes(static_cast<int>(kDataBytes));
    const std::string key = RandomBytes(32);
    const std::string nonce = RandomBytes(16);
    std::string buffer = data;
    const PairedTimes keystream =
        TimePairs([&] { Sha256Bytes(data); }, [&] { KeystreamXorInPlace(key, nonce, buffer); }, kBulkRuns);
    bool ok = ReportThroughput(keystream);
    // For comparison only: the copying form also pays for 64 MiB of fresh memory.
    const double copyingMs = MedianMilliseconds([&] { KeystreamXor(key, nonce, data); }, 3);
    std::printf("KeystreamXor returning a copy: %.1f ms (not a goal)\n", copyingMs);

    const std::string passphrase = "correct horse battery staple";
    const std::string salt = RandomBytes(16);
    const PairedTimes derive = TimePairs([&] { PlainHashesOfKeyDerivation(passphrase, salt); },
                                         [&] { DeriveBackupKeys(passphrase, salt); }, kKeyRuns);
    std::printf("4,098 plain SHA-256 baseline: %.3f ms\n", derive.baselineMs);
    ok = ReportRatio("DeriveBackupKeys", derive.workMs, derive.ratio, kKeyDerivationGoal) && ok;
    return ok ? 0 : 1;
}
