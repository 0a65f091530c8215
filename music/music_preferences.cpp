// Preference merges into the "settings" section and the built-in equaliser presets.
#include "music/music_db.h"

#include "common/text.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"

namespace json = boost::json;

namespace {

// One row of the preset list. storedName doubles as the lookup key and as the text written to the
// settings, so it has to be in lower case to match in FindPreset.
struct EqualizerPreset {
    std::string_view storedName;
    std::array<double, 10> bands;
    double bassBoost;
    double preamp;
};

// Stays outside kPresets because it is the fallback: "flat" itself matches no row there and ends
// up here like an unknown name.
constexpr EqualizerPreset kFlatPreset{"flat", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0};

constexpr std::array<EqualizerPreset, 8> kPresets = {{
    {"bass_boost", {6, 5, 4, 2, 0, 0, 1, 2, 2, 1}, 6, -1},
    {"acoustic", {2, 2, 1, 1, 2, 2, 3, 3, 2, 2}, 1, 0},
    {"gospel_vocal", {1, 1, 0, 2, 4, 5, 4, 3, 2, 1}, 1, 1},
    {"pop", {-1, 1, 3, 4, 3, 1, -1, 1, 2, 3}, 2, 0},
    {"afrobeats", {5, 4, 3, 1, 0, 2, 3, 4, 3, 2}, 5, 0},
    {"rock", {4, 3, 2, 0, -1, 0, 2, 3, 4, 4}, 3, 0},
    {"classical", {3, 2, 1, 0, 0, 0, 1, 2, 3, 4}, 0, 0},
    {"late_night", {-3, -2, 0, 2, 2, 1, 0, -1, -2, -3}, 0, -2},
}};

// Compares the trimmed, lower-cased name, so " Rock " finds "rock". An empty or unknown name gives
// the flat preset instead of an error. The reference points at a namespace-scope constant and
// stays valid after the call.
const EqualizerPreset& FindPreset(std::string_view requested) {
    std::string name = ToLowerAscii(TrimView(requested));
    // Short names are mapped to stored ones before the search, since kPresets holds no row called
    // "bass" or "vocal".
    if (name == "bass") name = "bass_boost";
    if (name == "vocal") name = "gospel_vocal";
    for (const auto& preset : kPresets)
        if (preset.storedName == name) return preset;
    return kFlatPreset;
}

json::object ParseSettingsOrDefault(const std::string& stored) {
    // Trimmed as every other read of stored text is: bytes such as a vertical
    // tab before the object must not cost the user their settings.
    const std::string_view trimmed = TrimView(stored);
    const std::string_view text = trimmed.empty() ? TMusicDB::kDefaultSettingsJson : trimmed;
    auto parsed = ParseJson(text);
    // Stored text that parses to something else, such as "[1]", is replaced by the defaults too,
    // because get_object below needs an object.
    if (!parsed || !parsed->is_object()) parsed = ParseJson(TMusicDB::kDefaultSettingsJson);
    return std::move(parsed->get_object());
}

}  // namespace

// Reads, merges and writes back the whole section. A failed read returns before the write, so
// stored settings are not replaced by defaults plus the few members sent.
Status TMusicDB::SavePreferences(const json::object* preferences) {
    if (!preferences) return Status::Failure("No preferences were provided.");
    std::string stored;
    if (Status read = GetSection("settings", stored); !read.ok) return read;
    json::object settings = ParseSettingsOrDefault(stored);
    // A sent member replaces the stored one as a whole and moves to the end.
    for (const auto& member : *preferences) {
        // emplace leaves an existing key untouched, so the old member has to go first.
        // stable_erase keeps the order of the remaining members.
        settings.stable_erase(member.key());
        settings.emplace(member.key(), member.value());
    }
    if (Status saved = PutSection("settings", JsonText(settings)); !saved.ok)
        return Status::Failure("Could not save preferences: " + saved.message);
    return Status::Success();
}

// Goes through SavePreferences, so settings other than these four members survive. "Rock" stores
// eqPreset "rock", its ten bands, bassBoost 3 and preamp 0.
Status TMusicDB::ApplyPreset(std::string_view name) {
    const EqualizerPreset& preset = FindPreset(name);
    json::array bands;
    for (const double band : preset.bands) bands.emplace_back(band);
    json::object values;
    values.emplace("eqPreset", json::string_view(preset.storedName.data(), preset.storedName.size()));
    values.emplace("eqBands", std::move(bands));
    values.emplace("bassBoost", preset.bassBoost);
    values.emplace("preamp", preset.preamp);
    return SavePreferences(&values);
}
