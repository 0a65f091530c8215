#pragma once

#include <array>
#include <cstdio>
#include <random>
#include <string>

// The generated catalogue the benchmarks measure against: 20,000 tracks of
// about 280 bytes of compact JSON each (5.6 MB), always the same.

constexpr int kTrackCount = 20000;
constexpr const char* kRareWord = "zebrafish";

template <size_t N>
inline const char* Pick(std::mt19937& random, const std::array<const char*, N>& words) {
    return words[random() % N];
}

inline void AddMember(std::string& out, const char* key, const std::string& value) {
    out += out.size() > 1 ? ",\"" : "\"";
    out += key;
    out += "\":";
    out += value;
}

inline std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// About 280 bytes of compact JSON, plain ASCII with nothing to escape.
inline std::string TrackJson(int index, std::mt19937& random) {
    static const std::array<const char*, 12> kAdjectives = {
        "Midnight", "Golden", "Silent", "Electric", "Hollow", "Crimson",
        "Velvet", "Distant", "Broken", "Summer", "Paper", "Northern"};
    static const std::array<const char*, 12> kNouns = {
        "River", "Lights", "Harbour", "Garden", "Signal", "Mirror",
        "Horizon", "Echoes", "Station", "Lanterns", "Orchard", "Tides"};
    static const std::array<const char*, 8> kGenres = {
        "Ambient", "Jazz", "Rock", "Folk", "Electronic", "Classical", "Soul", "Hip Hop"};
    static const std::array<const char*, 3> kCategories = {"Album", "Single", "Live"};

    char id[16];
    std::snprintf(id, sizeof id, "trk-%06d", index + 1);
    const std::string genre = Pick(random, kGenres);
    std::string title = std::string(Pick(random, kAdjectives)) + " " + Pick(random, kNouns);
    std::string album = std::string(Pick(random, kNouns)) + " of " + Pick(random, kAdjectives);
    // Exactly one track in a hundred carries the rare word, alternately in the title and the album.
    if (index % 100 == 37) (index % 200 == 37 ? title : album) += std::string(" ") + kRareWord;

    std::string out = "{";
    AddMember(out, "id", Quoted(id));
    AddMember(out, "title", Quoted(title));
    AddMember(out, "artist", Quoted(std::string(Pick(random, kAdjectives)) + " " + Pick(random, kNouns)));
    AddMember(out, "album", Quoted(album));
    AddMember(out, "genre", Quoted(genre));
    AddMember(out, "folder", Quoted("Music/" + genre));
    AddMember(out, "category", Quoted(Pick(random, kCategories)));
    AddMember(out, "url", Quoted("https://media.example.org/audio/" + std::string(id) + ".mp3"));
    const bool webArtwork = random() % 8 == 0;
    AddMember(out, "artwork", Quoted(webArtwork ? "https://media.example.org/art/" + std::string(id) + ".jpg"
                                                : "/api/track-icon/vinyl"));
    // A non-zero tenth keeps the number's text unchanged when the engine writes it back.
    AddMember(out, "duration", std::to_string(90 + random() % 400) + "." + std::to_string(1 + random() % 9));
    AddMember(out, "year", std::to_string(1960 + random() % 65));
    out.push_back('}');
    return out;
}

inline std::string CatalogueJson() {
    std::mt19937 random(20240611);
    std::string text = "[";
    for (int index = 0; index < kTrackCount; ++index) {
        if (index > 0) text.push_back(',');
        text += TrackJson(index, random);
    }
    text.push_back(']');
    return text;
}

