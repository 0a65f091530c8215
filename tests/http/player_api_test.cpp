/*
 * Drives the player's JSON endpoints over HTTP against a running service seeded with a small
 * catalogue. SetUp writes the seed and starts the service before each test, and most tests then
 * loop over a table of requests and expected answers. The error texts and defaults are compared
 * exactly, so changing one in the service means changing it here as well. The preset test also
 * reads the store directly, because the reply does not tell which value was saved.
 */
#include "lib/json/json_reader.h"
#include "tests/support/service_fixture.h"

class PlayerApiTest : public ServiceFixture {
protected:
    void SetUp() override {
        std::string catalog = "[";
        // Ids run from t0 to t119, and the first entry takes no leading comma. The count has to
        // stay above 100, or the limit=500 search could not show that the result is capped.
        for (int i = 0; i < 120; ++i) catalog += std::string(i ? "," : "") + R"({"id":"t)" + std::to_string(i) + R"(","title":"Song A )" + std::to_string(i) + R"("})";
        catalog += R"(,{"id":"sp","title":"two words"}])";
        WriteSeed(catalog);
        StartService();
    }
    // The fallback of -1 matches no expected total, so a reply without the field fails the
    // comparison instead of passing as 0.
    int64_t Total(const HttpReply& reply) { return GetInt(*ParseJsonObject(reply.body), "total", -1); }
};

TEST_F(PlayerApiTest, StateReadCarriesTheEnvelopeHeaders) {
    const HttpReply reply = Get("/api/state");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(reply.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(reply.Header("Connection"), "close");
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    EXPECT_EQ(reply.body.rfind("{\"ok\":true,\"settings\":{\"musicFolder\"", 0), 0u);
}

TEST_F(PlayerApiTest, SearchReadsItsQueryParameters) {
    // The total counts the rows returned, not the matches: 120 titles contain "song", yet the
    // answers are 100, 36 and 3. A missing or non-numeric limit gives 36.
    const struct {
        const char* target;
        int64_t total;
    } cases[] = {
        {"/api/music/search?q=song&limit=500", 100},
        {"/api/music/search?q=song&limit=abc", 36},
        {"/api/music/search?q=song", 36},
        {"/api/music/search?q=song&limit=3", 3},
        {"/api/music/search?q=two+words", 1},
        {"/api/music/search?q=two%20words&limit=", 1},
        {"/api/music/search?q=song+%41+119", 1},   // %41 is "A", lower-cased by the search
        {"/api/music/search?q=%zz", 0},             // a broken escape is kept as typed
    };
    for (const auto& c : cases) {
        const HttpReply reply = Get(c.target);
        EXPECT_EQ(reply.status, 200) << c.target;
        EXPECT_EQ(Total(reply), c.total) << c.target;
    }
}

TEST_F(PlayerApiTest, BadBodiesGetTheirFixedAnswers) {
    // An array, a cut-off object, an empty body and a bare string share one kind of answer because
    // none is a JSON object. {"x":1} does parse, so it gets the message about missing fields
    // instead.
    const struct {
        const char* path;
        const char* body;
        int status;
        const char* answer;
    } cases[] = {
        {"/api/state/put", "[1,2]", 400, R"({"ok":false,"error":"Please check your changes and try again."})"},
        {"/api/state/put", "{\"library\":", 400, R"({"ok":false,"error":"Please check your changes and try again."})"},
        {"/api/state/put", "", 400, R"({"ok":false,"error":"Please check your changes and try again."})"},
        {"/api/state/put", "{\"x\":1}", 400, R"({"ok":false,"error":"No valid library fields were found to save."})"},
        {"/api/settings", "\"text\"", 400, R"({"ok":false,"error":"Please check your preferences and try again."})"},
        {"/api/state/put", "{\"section\":\"recent\",\"value\":[1]}", 200, R"({"ok":true})"},
        {"/api/settings", "{\"volume\":0.25}", 200, R"({"ok":true})"},
    };
    for (const auto& c : cases) {
        const HttpReply reply = Post(c.path, c.body);
        EXPECT_EQ(reply.status, c.status) << c.path << " " << c.body;
        EXPECT_EQ(reply.body, c.answer) << c.path << " " << c.body;
    }
}

TEST_F(PlayerApiTest, PresetNameComesFromPresetThenEqPresetElseFlat) {
    // A value that is not a string counts as absent: with preset 5 the choice moves on to
    // eqPreset, and then to flat.
    const struct {
        const char* body;
        const char* stored;
    } cases[] = {
        {R"({"preset":"rock","eqPreset":"pop"})", "rock"},
        {R"({"eqPreset":"pop"})", "pop"},
        {R"({"preset":5})", "flat"},
        {R"({"preset":5,"eqPreset":"acoustic"})", "acoustic"},
        {"", "flat"},
        {"[\"rock\"]", "flat"},
    };
    for (const auto& c : cases) {
        // Puts a known other value in place first, so a preset left by the previous case cannot
        // make this one pass.
        Post("/api/settings", R"({"eqPreset":"unset"})");
        EXPECT_EQ(Post("/api/preset", c.body).body, R"({"ok":true})");
        std::string settings;
        ASSERT_TRUE(store_->GetSection("settings", settings).ok);
        EXPECT_EQ(GetString(*ParseJsonObject(settings), "eqPreset"), c.stored) << c.body;
    }
}

TEST_F(PlayerApiTest, UnknownActionsAnswer404) {
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"POST", "/api/state"}, {"GET", "/api/settings"}, {"GET", "/api/State"}, {"DELETE", "/api/state"},
             {"GET", "/api/nothing"}, {"get", "/api/state"}}) {
        // HttpFetch takes the method as text, which allows DELETE and the lower-case "get";
        // methods and paths are both matched with regard to case.
        const HttpReply reply = HttpFetch(port_, method, path, "");
        EXPECT_EQ(reply.status, 404) << method << " " << path;
        EXPECT_EQ(reply.body, R"({"ok":false,"error":"That action is not available."})");
    }
}
