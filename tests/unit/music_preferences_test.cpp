/*
 * Checks how changed preferences and equaliser presets are merged into the stored settings. Both
 * SavePreferences and ApplyPreset read the stored object, replace members and write it back, and
 * the tests then look at the values and at the member order. When the stored text is unusable, the
 * defaults serve as the base for the merge.
 */
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "tests/support/store_fixture.h"

namespace json = boost::json;

class PreferencesTest : public StoreFixture {
protected:
    void SetUp() override { Open(); }
    // The body must be a JSON object, as the parsed result is used without a check.
    Status Save(const char* body) {
        const auto object = ParseJsonObject(body);
        return store_->SavePreferences(&*object);
    }
    json::object Settings() { return *ParseJsonObject(Section("settings")); }
    // Boost.JSON objects keep insertion order, so the last member is the one written last. The
    // settings must not be empty.
    std::string LastKey() {
        const auto settings = Settings();
        return std::string((settings.end() - 1)->key());
    }
};

TEST_F(PreferencesTest, SentMembersReplaceWholeAndMoveToTheEnd) {
    ASSERT_TRUE(Save(R"({"volume":0.5})").ok);
    std::string expected(TMusicDB::kDefaultSettingsJson);
    // Because volume is last in the defaults, moving it to the end changes nothing but the number.
    expected.replace(expected.find("0.85"), 4, "0.5");
    EXPECT_EQ(Section("settings"), expected);  // volume was already last

    ASSERT_TRUE(Save(R"({"shuffle":true,"eqBands":[1,2],"newThing":{"a":[1]}})").ok);
    const auto settings = Settings();
    std::vector<std::string> keys;
    for (const auto& member : settings) keys.emplace_back(member.key());
    EXPECT_EQ(keys.back(), "newThing");
    // The three sent members end up last in the order they were sent: shuffle, eqBands, newThing.
    // Members that were not sent keep their order at the front.
    EXPECT_EQ(keys[keys.size() - 3], "shuffle");
    EXPECT_EQ(keys.front(), "musicFolder");
    EXPECT_EQ(JsonText(settings.at("eqBands")), "[1,2]");
    EXPECT_EQ(store_->SavePreferences(nullptr).message, "No preferences were provided.");
}

TEST_F(PreferencesTest, BrokenOrNonObjectSettingsStartFromTheDefaults) {
    for (const char* stored : {"{broken", "[1,2]", "   "}) {
        Put("settings", stored);
        ASSERT_TRUE(Save(R"({"theme":"dark"})").ok);
        const auto settings = Settings();
        // The defaults have 12 members and theme is one of them, so it must be replaced and not
        // added as a thirteenth.
        EXPECT_EQ(settings.size(), 12u) << stored;
        EXPECT_EQ(GetString(settings, "theme"), "dark");
        EXPECT_EQ(LastKey(), "theme");
    }
}

// Requested names are trimmed and lower-cased, short names such as "bass" are mapped to the stored
// name, and an unknown or empty one falls back to flat.
TEST_F(PreferencesTest, PresetsWriteFourMembersFromTheTable) {
    const struct {
        const char* requested;
        const char* stored;
        const char* bands;
        const char* bass;
        const char* preamp;
    } cases[] = {
        {"  RoCk ", "rock", "[4,3,2,0,-1,0,2,3,4,4]", "3", "0"},
        {"bass", "bass_boost", "[6,5,4,2,0,0,1,2,2,1]", "6", "-1"},
        {"vocal", "gospel_vocal", "[1,1,0,2,4,5,4,3,2,1]", "1", "1"},
        {"late_night", "late_night", "[-3,-2,0,2,2,1,0,-1,-2,-3]", "0", "-2"},
        {"afrobeats", "afrobeats", "[5,4,3,1,0,2,3,4,3,2]", "5", "0"},
        {"nonsense", "flat", "[0,0,0,0,0,0,0,0,0,0]", "0", "0"},
        {"", "flat", "[0,0,0,0,0,0,0,0,0,0]", "0", "0"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(store_->ApplyPreset(c.requested).ok);
        const auto settings = Settings();
        EXPECT_EQ(GetString(settings, "eqPreset"), c.stored) << c.requested;
        EXPECT_EQ(JsonText(settings.at("eqBands")), c.bands) << c.requested;
        EXPECT_EQ(JsonText(settings.at("bassBoost")), c.bass) << c.requested;
        EXPECT_EQ(JsonText(settings.at("preamp")), c.preamp) << c.requested;
        EXPECT_EQ(LastKey(), "preamp");
        // The same store is used for the whole table, so this also shows that repeated presets
        // leave other settings alone.
        EXPECT_EQ(GetDouble(settings, "volume", 0), 0.85);
    }
}

TEST_F(PreferencesTest, PresetOverBrokenSettingsGivesDefaultsPlusThePreset) {
    Put("settings", "not json");
    ASSERT_TRUE(store_->ApplyPreset("pop").ok);
    std::string expected(TMusicDB::kDefaultSettingsJson);
    // The defaults lose their four equaliser members, which come back at the end.
    expected = R"({"musicFolder":"","shuffle":false,"repeatMode":"off","playbackSpeed":1,"crossfadeSecs":0,)"
               R"("theme":"system","visualizerStyle":"bars","volume":0.85,"eqPreset":"pop",)"
               R"("eqBands":[-1,1,3,4,3,1,-1,1,2,3],"bassBoost":2,"preamp":0})";
    EXPECT_EQ(Section("settings"), expected);
}

// If these texts were taken for broken, the result would be built on the defaults, with 12 members
// and volume 0.85. Two members and 0.1 prove that the stored object was used.
TEST_F(PreferencesTest, ControlBytesAroundStoredSettingsAreTrimmedNotTakenForBrokenText) {
    for (const char* stored : {"\x0b{\"volume\":0.1}", "{\"volume\":0.1}\x1f\x0c", "\x01 {\"volume\":0.1}\n"}) {
        Put("settings", stored);
        ASSERT_TRUE(Save(R"({"theme":"dark"})").ok);
        EXPECT_EQ(Section("settings"), R"({"volume":0.1,"theme":"dark"})") << stored;
    }
}
