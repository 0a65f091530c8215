#pragma once

#include <string>

// A 128-byte ID3v1 tag ("TAG", then title, artist and album in 30 bytes each,
// cut or padded with zero bytes) as it ends a tagged .mp3 file.
inline std::string Id3v1Tag(const std::string& title, const std::string& artist, const std::string& album) {
    std::string tag = "TAG";
    for (const std::string* field : {&title, &artist, &album}) {
        std::string padded = field->substr(0, 30);
        padded.resize(30, '\0');
        tag += padded;
    }
    tag.resize(128, '\0');
    return tag;
}
