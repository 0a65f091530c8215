/*
 * Checks that failed PIN attempts are remembered on disk. The test enables PIN sign-in, uses up
 * attempts across restarts that kill the engine, and expects the count and then the lockout to
 * carry over. Each restart reuses the same program folder, which is the only thing that links one
 * engine to the next.
 */
#include "lib/json/json_writer.h"
#include "tests/support/http_client.h"
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace json = boost::json;

namespace {

class EnginePinLockoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.InstallEngine();
        folder_.Write("ui/index.html", "<html>player</html>");
        folder_.Write("ui/music_seed.json", "[]");
    }

    // A fresh engine over the same program folder, as after a restart.
    void Restart() {
        if (engine_) engine_->Stop(SIGKILL);  // no orderly shutdown: what was written is all there is
        // The new process starts before the assignment destroys the old object, so the old engine
        // must already be dead.
        engine_ = std::make_unique<EngineProcess>(folder_, "--headless");
        ASSERT_FALSE(engine_->WaitForListeningLine().empty()) << engine_->Output();
    }
    HttpReply Post(const std::string& route, const json::object& body) {
        return HttpFetch(engine_->Port(), "POST", "/api/orvane/rbac/" + route, JsonText(body));
    }
    HttpReply SignIn(const std::string& pin) { return Post("login", {{"username", "admin"}, {"pin", pin}}); }

    ProgramFolder folder_;
    std::unique_ptr<EngineProcess> engine_;
};

}  // namespace

TEST_F(EnginePinLockoutTest, WrongPinsAndTheLockoutOutliveARestart) {
    Restart();
    const json::array users{json::object{{"id", "usr-admin"}, {"username", "admin"}, {"roleId", "admin"}, {"pin", "1234"}}};
    ASSERT_EQ(Post("save", {{"enabled", true}, {"users", users}}).status, 200);
    for (const char* pin : {"0000", "0001", "0002"}) EXPECT_EQ(SignIn(pin).status, 401);

    Restart();  // the count goes on where it was
    EXPECT_EQ(SignIn("0003").status, 401);
    // Three failures before the restart and one after make four, so the fifth try is locked out; a
    // count begun anew would give 401 here.
    EXPECT_EQ(SignIn("0004").status, 429);

    Restart();  // and the lockout holds, for the right PIN too
    const HttpReply locked = SignIn("1234");
    EXPECT_EQ(locked.status, 429) << locked.body;
    EXPECT_FALSE(locked.Header("Retry-After").empty());
    // Saving with a PIN is locked as well, or it would be a way around the sign-in limit.
    EXPECT_EQ(Post("save", {{"adminPin", "1234"}, {"autoLockMinutes", 3}}).status, 429);

    struct stat record {};
    ASSERT_EQ(::stat(folder_.Path("data/orvane_pin_throttle.json").c_str(), &record), 0);
    EXPECT_EQ(record.st_mode & 0777, 0600u);
}
