/*
 * Runs the cloud sync, import and export routes against a fake web server that plays the remote
 * room. A test scripts the room's answer, posts a sync, and then compares three things: the bodies
 * the room received in order, the state the service now reports, and the files it stored. The
 * room's address comes from an environment variable, which must be set before a sync is sent.
 * Queued actions from the room and actions from an import are both replayed as requests on the
 * state, which is why they share the Put helper.
 */
#include "lib/json/json_writer.h"
#include "tests/support/fake_web_server.h"
#include "tests/support/workspace_fixture.h"
#include "workspace/access/staff_access.h"

#include <gtest/gtest.h>

namespace json = boost::json;

namespace {

constexpr char kPushPath[] = "/api/suite/orvane-music/cloud-sync/push";

class TeamSyncTest : public WorkspaceServiceFixture {
protected:
    // Both variables are in place before the workspace starts. The configuration folder lies
    // inside the test's own folder, so a run does not use the key of the person running it.
    void SetUp() override {
        ::setenv("ORVANE_API_BASE", room_.Url("").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", folder_.Path("config").c_str(), 1);  // the key that protects the password
        StartWorkspace();
    }
    void TearDown() override {
        // The base class finishes first, so the variables stay set until it is done.
        WorkspaceServiceFixture::TearDown();
        ::unsetenv("ORVANE_API_BASE");
        ::unsetenv("XDG_CONFIG_HOME");
    }

    // Sets the answer and the hook together. Leaving out the hook passes an empty function, so one
    // from an earlier call does not stay behind.
    void RoomAnswers(int status, json::object reply, std::function<void(const std::string&)> during = nullptr) {
        room_.Answer(kPushPath, {FakeAnswer::Kind::Fixed, status, "application/json", JsonText(reply)});
        room_.BeforeAnswer(kPushPath, std::move(during));
    }
    // The default code has blanks and small letters on purpose: it must reach the room and the
    // settings file as ROOM-42.
    HttpReply SyncNow(const std::string& room = "  room-42 ", const std::string& password = "pass-1234") {
        return Post("/api/orvane/sync/cloud-now",
                    JsonText(json::object{{"syncRoomCode", room}, {"syncPasskey", password}}));
    }
    json::object State() { return ParseObject(Get("/api/state").body); }
    // Counts from 0 in the order of arrival. A missing push fails the test and yields an empty
    // object instead of reading past the end.
    json::object Pushed(size_t index) {
        const auto bodies = room_.Bodies(kPushPath);
        EXPECT_GT(bodies.size(), index);
        return bodies.size() > index ? ParseObject(bodies[index]) : json::object();
    }
    // Reads the file itself, not a route, to show what was really written to disk.
    json::object StoredSettings() { return ParseObject(folder_.Read("app/data/orvane_integrations.json")); }

    // The small letters in the method and the blanks around the path are deliberate: replay must
    // accept an action written this way.
    static json::object Put(const std::string& section, json::value value) {
        return json::object{{"method", "post"}, {"path", " /api/state/put "}, {"body", json::object{{"section", section}, {"value", value}}}};
    }

    FakeWebServer room_;
};

TEST_F(TeamSyncTest, PushSendsTheStateAndReplaysOnlyThePlayersOwnStateSaves) {
    const json::array playlists{json::object{{"name", "From the phone"}, {"tracks", json::array()}}};
    // Of the seven entries, the first two are saves of the player's state and should be applied.
    // The others must be passed over without failing the sync: a business profile, a nested sync,
    // a read, a restore and a bare string. The preset's body is JSON text inside a string, where
    // the playlists entry uses an object.
    const json::array queued{
        Put("playlists", playlists),
        json::object{{"path", "/api/preset"}, {"body", R"({"preset":"rock"})"}},  // no method: POST
        json::object{{"method", "POST"}, {"path", "/api/orvane/business-profile"}, {"body", json::object{{"name", "Taken over"}}}},
        json::object{{"method", "POST"}, {"path", "/api/orvane/sync/cloud-now"}},
        json::object{{"method", "GET"}, {"path", "/api/settings"}},
        json::object{{"method", "POST"}, {"path", "/api/orvane/backup/restore"}, {"body", json::object()}},
        "not an action",
    };
    RoomAnswers(200, json::object{{"ok", true}, {"queued_actions", queued}});

    const HttpReply reply = SyncNow();
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json::object answer = ParseObject(reply.body);
    EXPECT_EQ(answer.at("roomCode"), "ROOM-42");
    EXPECT_EQ(answer.at("appliedMobileActions"), 2);
    EXPECT_EQ(answer.at("message"), "Cloud Sync completed (2 mobile action(s) merged).");

    const json::object state = State();
    EXPECT_EQ(state.at("playlists"), playlists);
    EXPECT_EQ(state.at("settings").as_object().at("eqPreset"), "rock");
    EXPECT_EQ(folder_.Read("app/data/orvane_business.json").find("Taken over"), std::string::npos);

    // The first push sends the state as it was and asks for the queue. Replaying the queue changes
    // the state, so a second push sends the merged result, this time without consuming the queue.
    ASSERT_EQ(room_.Bodies(kPushPath).size(), 2u);
    const json::object first = Pushed(0);
    EXPECT_EQ(first.at("room_code"), "ROOM-42");
    EXPECT_EQ(first.at("passkey"), "pass-1234");
    EXPECT_EQ(first.at("consume_queue"), true);
    EXPECT_NE(first.at("state").as_object().at("playlists"), playlists);
    const json::object second = Pushed(1);
    EXPECT_EQ(second.at("consume_queue"), false);
    EXPECT_EQ(second.at("state").as_object().at("playlists"), playlists);

    const json::object stored = StoredSettings();
    EXPECT_EQ(stored.at("syncRoomCode"), "ROOM-42");
    EXPECT_FALSE(stored.at("lastCloudSyncAt").as_string().empty());
}

TEST_F(TeamSyncTest, TheRoomPasswordIsStoredProtectedAndStillReachesTheRoom) {
    RoomAnswers(200, json::object{{"ok", true}});
    HttpReply reply = SyncNow("room-42", "pass-1234");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(GetString(StoredSettings(), "syncPasskey").starts_with("ovdp1:"));
    // Searches the whole file, so the plain password may not sit under another name either.
    EXPECT_EQ(folder_.Read("app/data/orvane_integrations.json").find("pass-1234"), std::string::npos);

    // The background push and a push without a password use the stored one.
    reply = SyncNow("", "");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body.find("pass-1234"), std::string::npos);
    // Takes the last push, since a sync may send one or two.
    EXPECT_EQ(Pushed(room_.Bodies(kPushPath).size() - 1).at("passkey"), "pass-1234");

    // A plain password left by an older version still works.
    json::object old = StoredSettings();
    old["syncPasskey"] = "old-plain-pass";
    // Changes the file behind the running service. The next sync must send this password, so it
    // has to come from the file and not from a copy in memory.
    folder_.Write("app/data/orvane_integrations.json", JsonText(old));
    ASSERT_EQ(SyncNow("", "").status, 200);
    EXPECT_EQ(Pushed(room_.Bodies(kPushPath).size() - 1).at("passkey"), "old-plain-pass");
    // A sync with blank fields is enough to rewrite the old password in its protected form.
    EXPECT_TRUE(GetString(StoredSettings(), "syncPasskey").starts_with("ovdp1:"));  // and is protected now
}

TEST_F(TeamSyncTest, AnEditMadeDuringASlowPushReachesTheRoomAndStaysHere) {
    const json::object lyrics{{"song-1", "Written while the push was on its way"}};
    // The hook runs after the push has been recorded and before the room answers, so the edit
    // arrives while the sync is still waiting. It has to be accepted at that moment, so the sync
    // must not block other saves during the request.
    RoomAnswers(200, json::object{{"ok", true}}, [&](const std::string&) {
        // Limits the edit to the first push, so that the pushes after it run without a new save.
        if (room_.Bodies(kPushPath).size() == 1)
            EXPECT_EQ(Post("/api/state/put", JsonText(json::object{{"section", "lyrics"}, {"value", lyrics}})).status, 200);
    });
    ASSERT_EQ(SyncNow().status, 200);
    EXPECT_EQ(State().at("lyrics"), lyrics);
    ASSERT_EQ(room_.Bodies(kPushPath).size(), 2u);
    // The first push left before the edit, so it lacks the lyrics. The service must notice the
    // change and send a second push that has them.
    EXPECT_NE(Pushed(0).at("state").as_object().at("lyrics"), lyrics);
    EXPECT_EQ(Pushed(1).at("state").as_object().at("lyrics"), lyrics);

    // Nothing changed since: one request only.
    ASSERT_EQ(SyncNow().status, 200);
    // Two pushes from the first sync and one from this one make three.
    EXPECT_EQ(room_.Bodies(kPushPath).size(), 3u);
}

TEST_F(TeamSyncTest, ARefusedOrUnreachableRoomStoresNothing) {
    const json::object refusal{{"ok", false}, {"error", "Wrong room password."}, {"code", "bad_passkey"}};
    // The room's own refusal is handed on with its status and its body unchanged.
    RoomAnswers(403, refusal);
    HttpReply reply = SyncNow();
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(ParseObject(reply.body), refusal);

    // Status 200 is not enough: an answer with ok false counts as a failed sync and becomes 422.
    RoomAnswers(200, json::object{{"ok", false}});
    EXPECT_EQ(SyncNow().status, 422);

    // Three characters are one short of the minimum of four.
    reply = SyncNow("abc", "pass-1234");
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(ParseObject(reply.body).at("error"),
              "Enter your Team Sync Code and Team Sync Password (at least 4 characters each) first.");

    ::setenv("ORVANE_API_BASE", "http://127.0.0.1:1", 1);
    // Nothing is expected to listen on that port, so the connection fails and the route reports
    // 502. The address was changed while the service was running, so it is looked up anew for the
    // sync.
    EXPECT_EQ(SyncNow().status, 502);
    // Nothing was saved, or at least no time of a push.
    const std::string stored = folder_.Read("app/data/orvane_integrations.json");
    if (!stored.empty()) EXPECT_EQ(GetString(ParseObject(stored), "lastCloudSyncAt"), "");
}

TEST_F(TeamSyncTest, AnImportThatFailsHalfWayChangesNothing) {
    const json::object before = State();
    // The two valid actions stand before the one with an unknown section. They would show in the
    // state if replay kept what had succeeded before the failure.
    const json::array actions{
        Put("playlists", json::array{json::object{{"name", "Imported"}}}),
        json::object{{"path", "/api/preset"}, {"body", json::object{{"preset", "jazz"}}}},
        Put("no-such-section", json::array()),
    };
    const HttpReply reply = Post("/api/orvane/sync/import", JsonText(json::object{{"actions", actions}}));
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(ParseObject(reply.body).at("ok"), false);
    const json::object after = State();
    EXPECT_EQ(after.at("playlists"), before.at("playlists"));
    EXPECT_EQ(after.at("settings"), before.at("settings"));
}

TEST_F(TeamSyncTest, AnImportReplaysItsActionsAndTheExportHandsOutTheState) {
    const json::array playlists{json::object{{"name", "Imported"}}};
    // The second action would start another import. It is passed over, not treated as an error, so
    // the import succeeds with a count of 1. An action on an allowed path that fails, as in the
    // test above, cancels everything.
    const json::array actions{Put("playlists", playlists),
                              json::object{{"path", "/api/orvane/sync/import"}, {"body", json::object()}}};
    HttpReply reply = Post("/api/orvane/sync/import", JsonText(json::object{{"actions", actions}}));
    ASSERT_EQ(reply.status, 200) << reply.body;
    json::object answer = ParseObject(reply.body);
    EXPECT_EQ(answer.at("appliedCount"), 1);
    EXPECT_EQ(answer.at("state").as_object().at("playlists"), playlists);

    // A value that is not a list counts as no actions. The answer still contains the state.
    answer = ParseObject(Post("/api/orvane/sync/import", R"({"actions":"none"})").body);
    EXPECT_EQ(answer.at("appliedCount"), 0);
    EXPECT_TRUE(answer.contains("state"));

    const json::object exported = ParseObject(Get("/api/orvane/sync/export").body);
    EXPECT_EQ(exported.at("machineId"), json::value(manager_->MachineId));
    EXPECT_EQ(exported.at("state").as_object().at("playlists"), playlists);
}

}  // namespace

// With staff access on, an import acts with the rights of the member who sent
// it, all or nothing, and a room's actions are merged without anyone's token.
TEST_F(TeamSyncTest, ImportsAndRoomActionsWorkWithStaffAccessOn) {
    json::object document = DefaultStaffAccess();
    document["enabled"] = true;
    // The id given here is what the session below is opened with. The owner's id is not added, so
    // it has to come from the default document.
    document["users"].as_array().emplace_back(
        json::object{{"id", "cashier"}, {"name", "Cash"}, {"username", "cash"}, {"roleId", "cashier"}});
    ASSERT_TRUE(SaveStaffAccess(*manager_, document));
    std::string owner, cashier;
    {
        // Sessions are opened under the manager's lock. The block ends before the first request,
        // so the test does not hold the lock while the service answers.
        std::lock_guard guard(manager_->Lock);
        owner = manager_->Sessions.Open("usr-admin");
        cashier = manager_->Sessions.Open("cashier");
    }
    const auto import = [&](const std::string& token, const json::array& actions) {
        return Post("/api/orvane/sync/import?_orv_tok=" + token, JsonText(json::object{{"actions", actions}}));
    };
    const json::object before = State();
    const json::array playlists{json::object{{"name", "From the cashier"}}};
    const json::object preset{{"path", "/api/preset"}, {"body", json::object{{"preset", "rock"}}}};

    // The cashier may save the state but not change settings: nothing of the file is kept.
    HttpReply reply = import(cashier, json::array{Put("playlists", playlists), preset});
    EXPECT_EQ(reply.status, 422) << reply.body;
    EXPECT_EQ(State().at("playlists"), before.at("playlists"));
    EXPECT_EQ(State().at("settings"), before.at("settings"));

    // The same save passes when sent alone, which shows that the preset was what failed the import
    // before.
    reply = import(cashier, json::array{Put("playlists", playlists)});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(State().at("playlists"), playlists);

    reply = import(owner, json::array{preset});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(State().at("settings").as_object().at("eqPreset"), "rock");
    // Even an empty list needs a session: the sender is checked before the actions are counted.
    EXPECT_EQ(Post("/api/orvane/sync/import", R"({"actions":[]})").status, 401);

    // The owner's sync pulls the room's actions; they replay as always.
    const json::array lyrics{json::object{{"song", "From the phone"}}};
    // This array goes to the section recent, in spite of its variable's name. The queued action
    // carries no token, yet it must be applied within the owner's sync.
    RoomAnswers(200, json::object{{"ok", true}, {"queued_actions", json::array{Put("recent", lyrics)}}});
    reply = Post("/api/orvane/sync/cloud-now?_orv_tok=" + owner,
                 JsonText(json::object{{"syncRoomCode", "room-42"}, {"syncPasskey", "pass-1234"}}));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(ParseObject(reply.body).at("appliedMobileActions"), 1);
    EXPECT_EQ(State().at("recent"), lyrics);
}
