#pragma once

#include "lib/http/http_message.h"

#include <cstddef>

// JSON answers above this size are worth compressing on the fly; smaller ones
// cost more to compress than they save on the wire.
constexpr size_t kCompressJsonAbove = 32 * 1024;

// Compresses a JSON answer held in memory that is larger than kCompressJsonAbove
// with gzip when the request accepts it, and marks every such answer
// "Vary: Accept-Encoding". Answers sent from files or as streams, other types and
// answers already encoded go out as they are; when compression fails the plain
// answer goes out.
void CompressLargeJsonAnswer(const web::Request& request, web::Response& response);
