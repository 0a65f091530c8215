#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Names and content types of the media subsystem: which files count as audio,
// the only file names ever used inside the media folder, and image detection.
namespace media {

// True for ".mp3", ".m4a", ".wav", ".ogg", ".flac", ".aac", ".opus", ".weba"
// and ".webm" (already lower-cased, dot included).
bool IsAudioExtension(std::string_view lowerExtension);

// The extension of the last path component, from its last "." on, lower-cased;
// "" when there is none.
std::string LowerExtension(std::string_view path);

// The most characters a media file name has before its extension.
inline constexpr size_t kMaxMediaStemLength = 84;

// A name made only of ASCII letters, digits, "-" and "_" (at most 84 of them)
// followed by an audio extension: the requested name's own, else
// `defaultExtension`, else ".mp3". Folders, dots and every other byte are
// dropped, so the result can never leave the folder it is joined to.
std::string SafeMediaFileName(std::string_view requested, std::string_view defaultExtension);

// The name to try at the given attempt (1, 2, 3, ...) when a safe name may
// already be taken: the name itself, then "_2", "_3", ... after its stem,
// which is cut so the result stays within the safe name's length.
std::string NumberedMediaFileName(std::string_view safeName, int attempt);

// True when the leading bytes are those of a sound format the player plays:
// MPEG audio (an ID3v2 tag or a frame header), AAC (ADTS or ADIF), RIFF WAVE,
// Ogg, FLAC, an MP4/M4A "ftyp" box, or WebM/Matroska. Nothing is not audio.
bool LooksLikeAudio(std::string_view bytes);

// The Content-Type of an audio file, by its extension ("audio/mpeg" when unknown).
std::string_view AudioMimeType(std::string_view path);

// The image type told by the leading bytes, or "" when they are no known image
// (or fewer than 12 bytes).
std::string_view SniffImageType(std::string_view bytes);

}  // namespace media
