/*
 * Runs the engine against a fake web server on loopback and asks its media fetch route for that
 * server's page. The first engine starts with a variable that makes loopback clients count as
 * remote, so each fetch of a local address must fail with 502. A second engine over the same
 * folder starts without the variable and must deliver the page.
 */
#include "tests/support/fake_web_server.h"
#include "tests/support/http_client.h"
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class EngineOutboundTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.InstallEngine();
        folder_.Write("ui/index.html", "<html>player</html>");
        local_.Answer("/admin", {FakeAnswer::Kind::Fixed, 200, "text/xml", "<rss>printer admin page</rss>"});
    }
    void TearDown() override { ::unsetenv("ORVANE_TEST_TREAT_LOOPBACK_AS_REMOTE"); }
    std::string OnThisComputer(const std::string& host, uint16_t port, const std::string& path) const {
        return "http://" + host + ":" + std::to_string(port) + path;
    }

    ProgramFolder folder_;
    FakeWebServer local_;  // a service that listens only on this computer
};

}  // namespace

TEST_F(EngineOutboundTest, AClientOnAnotherMachineCannotReadThisComputersServicesThroughTheEngine) {
    ::setenv("ORVANE_TEST_TREAT_LOOPBACK_AS_REMOTE", "1", 1);
    {
        // The variable has to be set before the process starts and is removed right after, so the
        // second engine does not inherit it.
        EngineProcess engine(folder_, "--headless");
        ::unsetenv("ORVANE_TEST_TREAT_LOOPBACK_AS_REMOTE");
        ASSERT_FALSE(engine.WaitForListeningLine().empty()) << engine.Output();
        // Different spellings of loopback: 2130706433 is 127 * 2^24 + 1, and 0177 is octal for
        // 127.
        for (const char* host : {"127.0.0.1", "2130706433", "0177.0.0.1", "localhost.", "[::ffff:127.0.0.1]"}) {
            const HttpReply reply =
                HttpFetch(engine.Port(), "GET", "/api/media/fetch?url=" + OnThisComputer(host, local_.Port(), "/admin"));
            EXPECT_EQ(reply.status, 502) << host << " " << reply.body;
        }
        // The engine's own state, through itself.
        const HttpReply own =
            HttpFetch(engine.Port(), "GET", "/api/media/fetch?url=" + OnThisComputer("127.0.0.1", engine.Port(), "/api/state"));
        EXPECT_EQ(own.status, 502) << own.body;
        EXPECT_EQ(own.body.find("settings"), std::string::npos);
        // A 502 could also follow a completed request; zero hits show that none reached the
        // service.
        EXPECT_EQ(local_.Hits("/admin"), 0);
        EXPECT_EQ(engine.Stop(SIGTERM), 0) << engine.Output();
    }

    // The same engine serves this computer's own user.
    EngineProcess engine(folder_, "--headless");
    ASSERT_FALSE(engine.WaitForListeningLine().empty()) << engine.Output();
    // A spelling refused above now works, so the refusal depends on the client.
    const HttpReply reply =
        HttpFetch(engine.Port(), "GET", "/api/media/fetch?url=" + OnThisComputer("localhost.", local_.Port(), "/admin"));
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, "<rss>printer admin page</rss>");
    EXPECT_EQ(engine.Stop(SIGTERM), 0) << engine.Output();
}
