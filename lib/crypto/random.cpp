/*
 * Fills a string of the asked size in place and returns it only once RAND_bytes reports success,
 * so no caller sees unfilled bytes.
 */
#include "lib/crypto/random.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

std::string RandomBytes(int count) {
    if (count <= 0) return {};
    std::string bytes(static_cast<size_t>(count), '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1) {
        std::fputs("[OrvaneCode] The system random generator failed.\n", stderr);
        std::abort();
    }
    return bytes;
}
