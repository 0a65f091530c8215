// Long non-ASCII text through the state read and the search: the engine reads
// stored sections in 64 KiB pieces, so characters end up cut between pieces.
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "tests/support/service_fixture.h"

namespace {

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// A 75 KB title of one three-byte character, and 65,518 letters followed by
// three-byte characters: stored as a track list, the 64 KiB read ends inside one.
const std::vector<std::string> kLongTitles = {Repeat("東", 25000), std::string(65518, 'a') + Repeat("東", 3000),
                                              std::string(65517, 'a') + Repeat("Ünïcödé", 1000)};

// Settings and lyrics hold an object, the other sections a list. The text has no blanks between
// its parts, so it can be compared with what JsonText writes.
std::string SectionValue(const std::string& section, const std::string& title) {
    const std::string track = "{\"id\":\"long\",\"title\":" + JsonQuote(title) + "}";
    if (section == "settings" || section == "lyrics") return track;
    return "[" + track + "]";
}

std::string PercentEncoded(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // unsigned char keeps bytes above 127 positive; as negative values they would index outside
    // kHex. Every byte is encoded, letters too: 東 is E6 9D B1 and becomes %E6%9D%B1.
    for (const unsigned char c : text) {
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

}  // namespace

class StateLongTextTest : public ServiceFixture {
protected:
    void SetUp() override { StartService(); }
};

TEST_F(StateLongTextTest, EverySectionComesBackAsSaved) {
    for (const auto& title : kLongTitles) {
        // The names come from the database class, so a new section is covered at once, but
        // SectionValue has to give it the right shape.
        for (const auto name : TMusicDB::kSectionNames) {
            const std::string section(name);
            const std::string value = SectionValue(section, title);
            ASSERT_EQ(Post("/api/state/put", "{\"" + section + "\":" + value + "}").body, R"({"ok":true})");
            const HttpReply reply = Get("/api/state");
            ASSERT_EQ(reply.status, 200);
            const auto state = ParseJsonObject(reply.body);
            ASSERT_TRUE(state) << section << ": the answer is not JSON";
            EXPECT_EQ(JsonText(state->at(section)), value) << section << ", title of " << title.size() << " bytes";
        }
    }
}

TEST_F(StateLongTextTest, SearchFindsAndReturnsLongTitlesWhole) {
    // The search below uses the last nine bytes of the title. They start on a whole character in
    // these three: three times 東, or nïcödé with its three two-byte letters. Another title has to
    // keep that, or the query would begin inside a character.
    for (const auto& title : kLongTitles) {
        for (const char* section : {"library", "catalog"}) {
            // Both lists are emptied first, or the track from the round before could be found too
            // and total would not be 1.
            Put("library", "[]");
            Put("catalog", "[]");
            ASSERT_EQ(Post("/api/state/put", std::string("{\"") + section + "\":" + SectionValue(section, title) + "}").body,
                      R"({"ok":true})");
            // The needle is the end of the title, well after the cut.
            const HttpReply reply = Get("/api/music/search?q=" + PercentEncoded(title.substr(title.size() - 9)));
            ASSERT_EQ(reply.status, 200);
            const auto answer = ParseJsonObject(reply.body);
            ASSERT_TRUE(answer) << section << ": the answer is not JSON";
            EXPECT_EQ(GetInt(*answer, "total", -1), 1) << section;
            EXPECT_EQ(JsonText(answer->at("tracks")), "[" + SectionValue("settings", title) + "]") << section;
        }
    }
}

namespace {

// 20,000 tracks titled in Japanese, Arabic and emoji, so that the 64 KiB
// pieces of the read are cut at every kind of place in every kind of character.
std::string NonAsciiCatalogue(int tracks) {
    static const std::vector<std::string> kWords = {"東京の夜", "さくら", "音楽", "أغنية", "الليل", "حب",
                                                    "🎵", "🌙✨", "🔥🎸", "Café", "naïve", "rock"};
    std::string text = "[";
    uint32_t state = 7;
    for (int i = 0; i < tracks; ++i) {
        std::string title;
        for (int w = 0; w < 3; ++w) {
            // Steps a generator with a fixed start in wrapping 32-bit arithmetic, so the catalogue
            // is the same in each run. From 7 the first step gives 3429651764; its upper 16 bits
            // are 52332, and 52332 % 12 is 0, the first word.
            state = state * 1103515245u + 12345u;
            title += kWords[(state >> 16) % kWords.size()] + " ";
        }
        // The index keeps titles apart even when two tracks draw the same three words.
        title += std::to_string(i);
        text += std::string(i ? "," : "") + "{\"id\":\"t" + std::to_string(i) + "\",\"title\":" + JsonQuote(title) +
                ",\"artist\":\"فنان " + std::to_string(i % 50) + "\",\"email\":\"hidden@example.org\",\"duration\":" +
                std::to_string(100 + i % 300) + ".5}";
    }
    return text + "]";
}

}  // namespace

// Does not start the service in SetUp, since the seed has to be written before the first start.
class NonAsciiCatalogueTest : public ServiceFixture {};

TEST_F(NonAsciiCatalogueTest, StateReadAndSearchGiveBackTheStoredText) {
    const std::string seed = NonAsciiCatalogue(20000);
    WriteSeed(seed);
    StartService();  // the first start imports the seed
    auto expected = ParseJson(seed);
    ASSERT_TRUE(expected);
    // Filters the expected side with the database's own function, so the comparison does not
    // itself show which fields count as private.
    TMusicDB::StripPrivateFields(*expected);

    const HttpReply state = Get("/api/state");
    ASSERT_EQ(state.status, 200);
    const auto parsed = ParseJsonObject(state.body);
    ASSERT_TRUE(parsed) << "the state read is not JSON";
    EXPECT_EQ(JsonText(parsed->at("catalog")), JsonText(*expected));

    for (const int index : {0, 4321, 19999}) {
        const auto& track = expected->as_array()[static_cast<size_t>(index)];
        const std::string title(track.as_object().at("title").as_string());
        const HttpReply search = Get("/api/music/search?limit=100&q=" + PercentEncoded(title));
        const auto answer = ParseJsonObject(search.body);
        ASSERT_TRUE(answer) << title;
        const auto& tracks = answer->at("tracks").as_array();
        ASSERT_FALSE(tracks.empty()) << title;
        // The track whose full title was searched has to come first, though other hits may follow
        // it.
        EXPECT_EQ(JsonText(tracks[0]), JsonText(track)) << title;
    }
}
