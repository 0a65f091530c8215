/*
 * Checks over HTTP that each saved section of the state carries a revision number, that a save
 * sent with an outdated number is refused, and that changes are announced on an event stream. The
 * helpers fetch the state anew on each call, so a number or text taken before a save is a snapshot
 * to compare with one taken after it. Restart and shutdown are tested by destroying service_, the
 * other cases through the routes alone.
 */
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "tests/support/event_stream_client.h"
#include "tests/support/service_fixture.h"

#include <future>
#include <thread>

namespace json = boost::json;

namespace {

class StateRevisionsTest : public ServiceFixture {
protected:
    void SetUp() override { StartService(); }

    // A failed request or a body that is no JSON object is recorded as a failure but yields an
    // empty object, so the helpers built on this go on to their own fallbacks.
    json::object State() {
        const HttpReply reply = Get("/api/state");
        EXPECT_EQ(reply.status, 200);
        return ParseJsonObject(reply.body).value_or(json::object());
    }
    // Gives -1 when the section or the whole revisions object is missing. Two calls are two
    // requests, so a save between them shows up in the second.
    int64_t Revision(const std::string& section) {
        const json::object state = State();
        const json::object* revisions = GetObject(state, "revisions");
        return revisions ? GetInt(*revisions, section, -1) : -1;
    }
    std::string Stored(const std::string& section) {
        const json::object state = State();
        // if_contains returns a pointer into the object, so the state must stay in a local until
        // the text has been made.
        const json::value* value = state.if_contains(section);
        return value ? JsonText(*value) : "";
    }
};

// Cuts off the closing brace and appends one more member: {"volume":0.2} with revision 5 becomes
// {"volume":0.2,"ifRevision":5}. The body must end in that brace and already hold a member, or the
// added comma would make invalid JSON.
std::string WithRevision(const std::string& body, int64_t revision) {
    return body.substr(0, body.size() - 1) + ",\"ifRevision\":" + std::to_string(revision) + "}";
}

}  // namespace

TEST_F(StateRevisionsTest, StateNamesRevisionsAfterTheSectionsAndEverySaveRaisesThem) {
    const HttpReply first = Get("/api/state");
    const size_t recent = first.body.find(",\"recent\":");
    // The longer pattern also fixes settings as the first name inside revisions.
    const size_t revisions = first.body.find(",\"revisions\":{\"settings\":");
    ASSERT_NE(recent, std::string::npos);
    ASSERT_NE(revisions, std::string::npos) << first.body;
    EXPECT_GT(revisions, recent);
    EXPECT_EQ(first.body.back(), '}');

    // The starting numbers are read, not assumed, so the checks below count only the saves made
    // here.
    const int64_t playlists = Revision("playlists");
    const int64_t settings = Revision("settings");
    ASSERT_EQ(Post("/api/state/put", R"({"section":"playlists","value":[{"id":"p1"}]})").status, 200);
    // The second body form names sections as members and can save several at once. Playlists is
    // raised once by each of the two saves, hence + 2, even though this one empties it.
    ASSERT_EQ(Post("/api/state/put", R"({"playlists":[],"lyrics":{"a":"la"}})").status, 200);
    ASSERT_EQ(Post("/api/settings", R"({"volume":0.4})").status, 200);
    // A preset is kept within settings, so this save and the one before it both raise the settings
    // number.
    ASSERT_EQ(Post("/api/preset", R"({"preset":"rock"})").status, 200);
    EXPECT_EQ(Revision("playlists"), playlists + 2);
    EXPECT_EQ(Revision("settings"), settings + 2);

    // Kept in the database: a restart goes on from the same numbers.
    service_.reset();
    Open();
    StartService();
    // Equality here also shows that reopening and starting do not raise a number themselves.
    EXPECT_EQ(Revision("playlists"), playlists + 2);
    EXPECT_EQ(Revision("settings"), settings + 2);
    ASSERT_EQ(Post("/api/state/put", R"({"section":"playlists","value":[]})").status, 200);
    EXPECT_EQ(Revision("playlists"), playlists + 3);
}

// Each save route, once on a stale copy (refused, nothing written) and once on the fresh one.
TEST_F(StateRevisionsTest, StaleSavesAreRefusedWithTheSectionAsItNowIs) {
    // The library row also spells the section with a capital and sends its value as JSON text
    // inside a string. The answers must still name the section in lower case.
    const struct {
        const char* path;
        const char* section;
        const char* body;     // the device's save, without its revision
        const char* between;  // what another device saved in the meantime (on the same route)
    } cases[] = {
        {"/api/state/put", "playlists", R"({"section":"playlists","value":[{"id":"mine"}]})",
         R"({"section":"playlists","value":[{"id":"theirs"}]})"},
        {"/api/state/put", "library", R"({"section":"Library","value":"[{\"id\":\"mine\"}]"})",
         R"({"library":[{"id":"theirs"}]})"},
        {"/api/settings", "settings", R"({"volume":0.2})", R"({"theme":"dark"})"},
        {"/api/preset", "settings", R"({"preset":"pop"})", R"({"preset":"rock"})"},
    };
    // If a row starts at revision 4, the other device's save makes it 5. The save based on 4 gets
    // a 409 that reports 5 and leaves it there, and the repeat based on 5 makes it 6. The number
    // is read anew for each row, so two rows can share settings.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const int64_t seen = Revision(c.section);
        ASSERT_EQ(Post(c.path, c.between).status, 200);
        // Taken after the other device's save: the refusal must carry this text, the store must
        // still hold it afterwards, and the accepted save must replace it.
        const std::string now = Stored(c.section);

        const HttpReply stale = Post(c.path, WithRevision(c.body, seen));
        EXPECT_EQ(stale.status, 409);
        const auto answer = ParseJsonObject(stale.body);
        ASSERT_TRUE(answer) << stale.body;
        // The default is true so that an answer without "ok" fails the check.
        EXPECT_FALSE(GetBool(*answer, "ok", true));
        EXPECT_FALSE(GetString(*answer, "error").empty());
        EXPECT_EQ(GetString(*answer, "section"), c.section);
        EXPECT_EQ(GetInt(*answer, "revision", -1), seen + 1);
        ASSERT_TRUE(answer->contains("value"));
        EXPECT_EQ(JsonText(answer->at("value")), now);
        EXPECT_EQ(Stored(c.section), now);
        EXPECT_EQ(Revision(c.section), seen + 1);

        // Uses the number the refusal reported, so a client can repeat its save without another
        // read of the state.
        const HttpReply fresh = Post(c.path, WithRevision(c.body, seen + 1));
        EXPECT_EQ(fresh.status, 200);
        EXPECT_EQ(fresh.body, std::string(R"({"ok":true,"revisions":{")") + c.section + "\":" + std::to_string(seen + 2) + "}}");
        EXPECT_NE(Stored(c.section), now);
    }
    // Both settings routes have received ifRevision by now. It is a condition on the save and must
    // not be stored as a setting.
    EXPECT_EQ(State().at("settings").as_object().if_contains("ifRevision"), nullptr);
}

TEST_F(StateRevisionsTest, ASaveOfSeveralSectionsWritesNoneWhenOneIsStale) {
    const int64_t library = Revision("library");
    const int64_t lyrics = Revision("lyrics");
    ASSERT_EQ(Post("/api/state/put", R"({"section":"lyrics","value":{"t1":"theirs"}})").status, 200);
    // With several sections, ifRevision is an object with one number for each. The library number
    // is still current and only the lyrics one is out of date, yet neither section may be written.
    const std::string body = R"({"library":[{"id":"mine"}],"lyrics":{"t1":"mine"},"ifRevision":{"library":)" +
                             std::to_string(library) + ",\"lyrics\":" + std::to_string(lyrics) + "}}";
    const HttpReply stale = Post("/api/state/put", body);
    EXPECT_EQ(stale.status, 409);
    // The refusal names the section that is stale, not the first one in the body.
    EXPECT_EQ(GetString(*ParseJsonObject(stale.body), "section"), "lyrics");
    EXPECT_EQ(Stored("library"), "[]");
    EXPECT_EQ(Stored("lyrics"), R"({"t1":"theirs"})");
    EXPECT_EQ(Revision("library"), library);
}

TEST_F(StateRevisionsTest, ASectionCanBeReadAloneWithItsRevision) {
    ASSERT_EQ(Post("/api/state/put", R"({"section":"recent","value":[{"id":"r"}]})").status, 200);
    // The name is accepted with a capital and answered in lower case.
    const HttpReply reply = Get("/api/state/section?name=Recent");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"ok":true,"section":"recent","revision":)" + std::to_string(Revision("recent")) +
                              R"(,"value":[{"id":"r"}]})");
    EXPECT_EQ(Get("/api/state/section?name=queue").status, 400);

    // Private track members never leave the engine, here as in the state read.
    Put("library", R"([{"id":"x","email":"x@y.example"}])");
    EXPECT_EQ(Get("/api/state/section?name=library").body.find("email"), std::string::npos);
}

TEST_F(StateRevisionsTest, AListenerHearsOfEveryChangeAndStartsWithTheCurrentRevisions) {
    EventStreamClient events(port_);
    // No save has been made yet, so this event comes from connecting. Waiting for it also ensures
    // that the stream is open before the save below, whose event could otherwise be missed.
    ASSERT_TRUE(events.WaitFor("{\"section\":\"settings\",\"revision\":" + std::to_string(Revision("settings")) + "}"))
        << events.Received();
    EXPECT_NE(events.Received().find("Content-Type: text/event-stream"), std::string::npos);
    // A stream has no length known in advance, so the header must be absent.
    EXPECT_EQ(events.Received().find("Content-Length"), std::string::npos);

    ASSERT_EQ(Post("/api/state/put", R"({"section":"playlists","value":[{"id":"p"}]})").status, 200);
    // The blank line at the end belongs to the pattern because it is what completes an event for a
    // browser.
    EXPECT_TRUE(events.WaitFor("event: change\ndata: {\"section\":\"playlists\",\"revision\":" +
                               std::to_string(Revision("playlists")) + "}\n\n"))
        << events.Received();
    ASSERT_EQ(Post("/api/preset", R"({"preset":"rock"})").status, 200);
    EXPECT_TRUE(events.WaitFor("{\"section\":\"settings\",\"revision\":" + std::to_string(Revision("settings")) + "}"));
}

TEST_F(StateRevisionsTest, OtherSitesCannotListen) {
    // The extra header must bring its own line ending.
    EventStreamClient events(port_, "Origin: http://other.example\r\n");
    EXPECT_TRUE(events.WaitForEnd());
    // rfind with position 0 matches at the very start only, so this is a test for a prefix.
    EXPECT_EQ(events.Received().rfind("HTTP/1.1 403", 0), 0u) << events.Received();
}

TEST_F(StateRevisionsTest, StoppingTheServiceEndsOpenStreamsAtOnce) {
    // Far longer than any wait below: only the stop itself can end the stream in time.
    web::ServerLimits limits;
    limits.streamHeartbeat = std::chrono::seconds(30);
    // SetUp has already started a service with default limits. This starts it again with the
    // limits of the test, before any client connects.
    StartService({}, limits);
    EventStreamClient events(port_);
    ASSERT_TRUE(events.WaitFor("\"section\":\"recent\""));
    // Stopping runs on another thread so that this one can watch the stream end. The future is
    // kept in a variable because the destructor of a discarded one would wait for the stop right
    // here.
    auto stopped = std::async(std::launch::async, [&] { service_.reset(); });
    EXPECT_TRUE(events.WaitForEnd(5000));
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

// Streams hold connections like any other request, and a client that leaves frees its own.
TEST_F(StateRevisionsTest, StreamsCountWithinTheConnectionLimits) {
    web::ServerLimits limits;
    limits.maxConnectionsPerAddress = 3;
    limits.streamHeartbeat = std::chrono::milliseconds(50);
    StartService({}, limits);
    std::vector<std::unique_ptr<EventStreamClient>> streams;
    for (int i = 0; i < 3; ++i) {
        streams.push_back(std::make_unique<EventStreamClient>(port_));
        // Waiting for an event from each stream makes sure it really holds its connection before
        // the next step counts on it.
        ASSERT_TRUE(streams.back()->WaitFor("\"section\":\"recent\""));
    }
    // The three open streams use up the limit of 3, so even a plain request from the same address
    // is turned away.
    EXPECT_EQ(Get("/api/state").status, 503);

    for (auto& stream : streams) stream->Close();
    int status = 0;
    // The service learns of the closed clients a little later, so the request is repeated up to
    // 100 times with 50 ms between tries, about five seconds.
    for (int i = 0; i < 100 && status != 200; ++i) {
        status = Get("/api/state").status;
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status, 200);
}
