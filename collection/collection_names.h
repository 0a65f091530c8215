#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How the collection compares and names artists, albums and genres.
namespace collection {

inline constexpr std::string_view kUnknownArtist = "Unknown artist";
inline constexpr std::string_view kUnknownAlbum = "Unknown album";
inline constexpr std::string_view kUnknownGenre = "Unknown genre";
inline constexpr std::string_view kVariousArtists = "Various Artists";

// The name as it is shown: trimmed, runs of white space made one space.
std::string TidyName(std::string_view name);

// The form two names are compared in: tidied, and letters lower-cased (ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic capitals), so "ABBA", " abba"
// and "Abba" are one name, and "SIGUR RÓS" is "sigur rós".
std::string FoldName(std::string_view name);

// "ar_" / "al_" and 16 hexadecimal digits of a fixed hash of the folded names:
// the same names give the same id on every machine and in every run.
std::string ArtistId(std::string_view foldedArtist);
std::string AlbumId(std::string_view foldedAlbumArtist, std::string_view foldedTitle);

// A fixed 64-bit hash (FNV-1a), for ids and for the random album order.
uint64_t StableHash(std::string_view bytes, uint64_t seed = 14695981039346656037ull);

// A year from "1999", "1999-05-01" or a number's text; 0 when none.
int YearFrom(std::string_view text);
// The leading whole number of "3", "3/12" or "3.0"; 0 when none.
int LeadingNumber(std::string_view text);
// Seconds from "245.3" or "4:05" ("1:02:03" too); 0 when none.
double SecondsFrom(std::string_view text);

}  // namespace collection
