#pragma once

#include <string>

// The name this program gives its random generator. The bytes themselves come
// from OpenSSL's CSPRNG, which needs no label; the name stays fixed so that
// stored formats that mention it never change.
inline constexpr char kRandomGeneratorLabel[] = "ORV_RANDOM";

// `count` cryptographically strong random bytes (RAND_bytes); empty for a count
// of 0 or less. Aborts the process when the system cannot supply randomness,
// since every caller would otherwise hand out predictable secrets.
std::string RandomBytes(int count);
