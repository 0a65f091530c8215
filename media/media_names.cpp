/*
 * Turns requested names into file names fit for the media folder and tells audio and image types
 * from extensions or leading bytes. A requested name loses its folders, then its extension is
 * checked against one table and its stem is filtered down to a small ASCII set; numbered variants
 * are built from that finished name. Content checks look at signatures alone, so a file's name has
 * no say in them. The functions keep no state between calls.
 */
#include "media/media_names.h"

#include "common/text.h"

#include <array>
#include <ctime>

namespace media {

namespace {

constexpr std::array<std::string_view, 9> kAudioExtensions = {".mp3",  ".m4a",  ".wav",  ".ogg", ".flac",
                                                              ".aac",  ".opus", ".weba", ".webm"};

bool IsStemCharacter(char c) {
    return c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string StemFrom(std::string_view text) {
    std::string stem;
    for (const char c : text) {
        if (IsStemCharacter(c)) stem.push_back(c);
        else if (c == ' ' || c == '.') stem.push_back('_');
    }
    // Each pass erases one underscore of a pair and searches again, so a run of any length shrinks
    // to one: "a - b" stays "a_-_b", while "a. b" becomes "a_b".
    for (size_t pair = stem.find("__"); pair != std::string::npos; pair = stem.find("__")) stem.erase(pair, 1);
    stem = Trim(stem);
    // A name written wholly in non-ASCII letters, or one that is just an extension, leaves
    // nothing; the current time in seconds stands in for it.
    if (stem.empty()) stem = "media_" + std::to_string(static_cast<long long>(std::time(nullptr)));
    // The stem is pure ASCII by now, so the cut cannot split a multi-byte character.
    if (stem.size() > kMaxMediaStemLength) stem.resize(kMaxMediaStemLength);
    return stem;
}

// Takes the default with or without its dot, so "mp3" and ".MP3" both give ".mp3".
std::string FallbackExtension(std::string_view defaultExtension) {
    std::string extension = ToLowerAscii(TrimView(defaultExtension));
    if (!extension.empty() && extension[0] != '.') extension = "." + extension;
    return IsAudioExtension(extension) ? extension : ".mp3";
}

// An XML declaration may come before the root element, so "<svg" may then appear later, but still
// within the first 256 bytes.
bool LooksLikeSvg(std::string_view bytes) {
    const std::string head = ToLowerAscii(TrimView(bytes.substr(0, 256)));
    return StartsWith(head, "<svg") || (StartsWith(head, "<?xml") && head.find("<svg") != std::string::npos);
}

// An MPEG audio frame header (MP3 and its kin): eleven sync bits, a known
// version and layer, a usable bitrate and sample rate. An AAC ADTS header has
// the same sync with the layer bits zero.
bool IsMpegFrameHeader(std::string_view bytes) {
    if (bytes.size() < 4) return false;
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    const auto b2 = static_cast<unsigned char>(bytes[2]);
    if (static_cast<unsigned char>(bytes[0]) != 0xFF || (b1 & 0xE0) != 0xE0) return false;
    if ((b1 & 0xF6) == 0xF0) return ((b2 >> 2) & 0x0F) < 13;  // ADTS: a valid sampling index
    // For FF FB 90, version is 3, layer 1, bitrate index 9 and sample rate index 0, so it passes.
    // The values refused here are the reserved or invalid ones.
    const int version = (b1 >> 3) & 3;
    const int layer = (b1 >> 1) & 3;
    return version != 1 && layer != 0 && (b2 >> 4) != 15 && ((b2 >> 2) & 3) != 3;
}

}  // namespace

std::string NumberedMediaFileName(std::string_view safeName, int attempt) {
    if (attempt <= 1) return std::string(safeName);
    const size_t dot = safeName.rfind('.');
    const std::string_view stem = safeName.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : safeName.substr(dot);
    const std::string suffix = "_" + std::to_string(attempt);
    // The suffix counts towards the limit: at attempt 2 an 84-character stem is cut to 82 before
    // "_2" is added.
    return std::string(stem.substr(0, kMaxMediaStemLength - suffix.size())) + suffix + std::string(extension);
}

bool LooksLikeAudio(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (StartsWith(bytes, "ID3"sv)) return true;
    if (IsMpegFrameHeader(bytes)) return true;
    if (StartsWith(bytes, "ADIF"sv) || StartsWith(bytes, "OggS"sv) || StartsWith(bytes, "fLaC"sv)) return true;
    // RIFF is a container shared with WebP, so the form name at offset 8 decides; the size test
    // keeps substr in range.
    if (bytes.size() >= 12 && StartsWith(bytes, "RIFF"sv) && bytes.substr(8, 4) == "WAVE"sv) return true;
    if (bytes.size() >= 8 && bytes.substr(4, 4) == "ftyp"sv) return true;
    return StartsWith(bytes, "\x1A\x45\xDF\xA3"sv);
}

bool IsAudioExtension(std::string_view lowerExtension) {
    for (const auto extension : kAudioExtensions)
        if (extension == lowerExtension) return true;
    return false;
}

std::string LowerExtension(std::string_view path) {
    // Searching for separators along with the dot stops a dotted folder from counting: "a.b/song"
    // finds "/" and gives "".
    const size_t dot = path.find_last_of("./\\");
    if (dot == std::string_view::npos || path[dot] != '.') return {};
    return ToLowerAscii(path.substr(dot));
}

std::string SafeMediaFileName(std::string_view requested, std::string_view defaultExtension) {
    std::string_view component = TrimView(requested);
    // The colon also cuts a drive prefix, so "C:song.mp3" becomes "song.mp3".
    if (const size_t cut = component.find_last_of("\\/:"); cut != std::string_view::npos)
        component = component.substr(cut + 1);
    std::string extension;
    if (const size_t dot = component.rfind('.'); dot != std::string_view::npos) {
        extension = ToLowerAscii(component.substr(dot));
        component = component.substr(0, dot);
    }
    // An unknown extension has already been taken off the stem, so "track.xyz" with default "m4a"
    // becomes "track.m4a".
    if (!IsAudioExtension(extension)) extension = FallbackExtension(defaultExtension);
    return StemFrom(component) + extension;
}

std::string_view AudioMimeType(std::string_view path) {
    const std::string extension = LowerExtension(path);
    if (extension == ".mp3") return "audio/mpeg";
    if (extension == ".m4a" || extension == ".mp4") return "audio/mp4";
    if (extension == ".ogg") return "audio/ogg";
    if (extension == ".opus") return "audio/opus";
    if (extension == ".wav") return "audio/wav";
    if (extension == ".flac") return "audio/flac";
    if (extension == ".aac") return "audio/aac";
    if (extension == ".webm" || extension == ".weba") return "audio/webm";
    return "audio/mpeg";
}

std::string_view SniffImageType(std::string_view bytes) {
    using namespace std::string_view_literals;
    // Keeps the fixed offsets read below within the data.
    if (bytes.size() < 12) return {};
    if (StartsWith(bytes, "\x89PNG"sv)) return "image/png";
    if (StartsWith(bytes, "\xFF\xD8\xFF"sv)) return "image/jpeg";
    if (StartsWith(bytes, "GIF8"sv)) return "image/gif";
    if (StartsWith(bytes, "RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv) return "image/webp";
    if (bytes[0] == 0 && bytes[1] == 0 && (bytes[2] == 1 || bytes[2] == 2) && bytes[3] == 0) return "image/x-icon";
    if (StartsWith(bytes, "BM"sv)) return "image/bmp";
    if (LooksLikeSvg(bytes)) return "image/svg+xml";
    return {};
}

}  // namespace media
