#pragma once

#include "common/status.h"

#include <string>
#include <string_view>

// gzip streams (RFC 1952) through zlib.

// Compresses `input` whole at `level` (1 fastest .. 9 smallest) into `output`, one
// ordinary gzip stream. Inputs of a few MiB are compressed in pieces on up to four
// threads at once, which costs a little in size and saves most of the waiting.
Status GzipCompress(std::string_view input, int level, std::string& output);
// Restores what GzipCompress made; fails on anything that is not one whole gzip stream.
Status GzipDecompress(std::string_view input, std::string& output);
