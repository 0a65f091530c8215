/*
 * Checks that the media routes decide by both the client and the address whether they may connect.
 * Two fake servers take part: web_ stands for this computer and nas_ for another machine, a split
 * made by the policy that SetUp passes to StartMedia. AsRemoteClient switches the client's role
 * between requests, and the tests then look at replies, Hits, CurlRuns and files on disk to see
 * that a refused request left no trace.
 */
#include "tests/support/media_fixture.h"

#include "lib/crypto/digest.h"

#include <cstdlib>

// Media routes fetch on behalf of whoever asks; a client on another machine may
// not make them fetch from this computer. The test-only setting makes the
// loopback test client count as another machine.
class MediaOutboundTest : public MediaFixture {
protected:
    // 127.0.0.2 plays a machine elsewhere on the network (a NAS); everything
    // else that is this computer stays this computer.
    static OutboundPolicy WithNasAt127002() {
        OutboundPolicy policy;
        policy.isThisComputer = [](const std::string& address) {
            return address != "127.0.0.2" && IsThisComputersAddress(address);
        };
        // Makes up two names and leaves the rest to the real lookup. The return type is spelled
        // out because a lambda cannot deduce it from a braced list.
        policy.resolve = [](const std::string& host) -> std::vector<std::string> {
            if (host == "nas.test") return {"127.0.0.2"};
            if (host == "mixed.test") return {"127.0.0.2", "127.0.0.1"};
            return ResolveHostAddresses(host);
        };
        return policy;
    }
    void SetUp() override {
        web_.Answer("/secret", {FakeAnswer::Kind::Fixed, 200, "text/xml", "<rss>secret of this computer</rss>"});
        web_.Answer("/secret.png", {FakeAnswer::Kind::Fixed, 200, "image/png", "\x89PNG\r\n\x1a\n" + std::string(40, 's')});
        web_.Answer("/secret.mp3", {FakeAnswer::Kind::Fixed, 200, "audio/mpeg", std::string(4096, 'm')});
        web_.Answer("/live", {FakeAnswer::Kind::Live, 200, "audio/mpeg", ""});
        nas_.Answer("/feed", {FakeAnswer::Kind::Fixed, 200, "text/xml", "<rss>from the nas</rss>"});
        StartMedia("", WithNasAt127002());
    }
    // The environment belongs to the whole process, so a test that ends as a remote client would
    // otherwise pass that role on to the next one.
    void TearDown() override { AsRemoteClient(false); }
    static void AsRemoteClient(bool remote) {
        if (remote) ::setenv("ORVANE_TEST_TREAT_LOOPBACK_AS_REMOTE", "1", 1);
        else ::unsetenv("ORVANE_TEST_TREAT_LOOPBACK_AS_REMOTE");
    }
    HttpReply Fetch(const std::string& address) { return Get("/api/media/fetch?url=" + address); }
    // A refusal reads the same as a feed that could not be reached, so the reply does not tell a
    // remote client which of the two happened.
    std::string FeedFailure() const {
        return R"({"ok":false,"error":"Could not load that online feed right now. Check your connection and try again."})";
    }
    std::string OnThisComputer(const std::string& host, const std::string& path) const {
        return "http://" + host + ":" + std::to_string(web_.Port()) + path;
    }

    FakeWebServer nas_{"127.0.0.2"};
};

TEST_F(MediaOutboundTest, EveryHostFormOfThisComputerIsRefusedForARemoteClientAndServedToALocalOne) {
    for (const char* host : {"127.0.0.1", "2130706433", "0177.0.0.1", "0x7f.0.0.1", "localhost.", "LocalHost",
                             "[::ffff:127.0.0.1]"}) {
        const std::string address = OnThisComputer(host, "/secret");
        AsRemoteClient(true);
        // The local half of each round adds a hit, so the count is compared with its value before
        // the refusal, not with zero.
        const int hitsBefore = web_.Hits("/secret");
        const HttpReply refused = Fetch(address);
        EXPECT_EQ(refused.status, 502) << host;
        EXPECT_EQ(refused.body, FeedFailure()) << host;
        EXPECT_EQ(web_.Hits("/secret"), hitsBefore) << host;

        // The same address must now work, which shows that the refusal came from the client's role
        // and not from an unreadable host.
        AsRemoteClient(false);
        const HttpReply served = Fetch(address);
        EXPECT_EQ(served.status, 200) << host << " " << served.body;
        EXPECT_EQ(served.body, "<rss>secret of this computer</rss>") << host;
    }
}

TEST_F(MediaOutboundTest, IconDownloadAndRecordingRefuseARemoteClientWithoutRunningCurl) {
    // Cached for this computer's own user first: a remote client does not get it from the cache either.
    const std::string icon = OnThisComputer("127.0.0.1", "/secret.png");
    ASSERT_EQ(Get("/api/media/icon?url=" + icon).status, 200);
    const size_t runsBefore = CurlRuns().size();

    AsRemoteClient(true);
    const HttpReply image = Get("/api/media/icon?url=" + icon);
    EXPECT_EQ(image.status, 404);
    EXPECT_EQ(image.body, "");
    // The cache key is the address text, so localhost has no entry yet. The refusal must not write
    // a .miss file, or this computer's own user would get the remembered failure for the same
    // address.
    const std::string otherIcon = OnThisComputer("localhost", "/secret.png");
    EXPECT_EQ(Get("/api/media/icon?url=" + otherIcon).status, 404);
    EXPECT_FALSE(FileExists(folder_.Path("data/icon_cache/" + Md5Hex(otherIcon) + ".miss")));

    const HttpReply download = Post("/api/media/download", R"({"url":)" + Quoted(OnThisComputer("2130706433", "/secret.mp3")) +
                                                               R"(,"id":"taken"})");
    EXPECT_EQ(download.status, 502);
    EXPECT_EQ(download.body,
              R"({"ok":false,"error":"Could not save that audio file offline right now. Try again shortly."})");
    EXPECT_FALSE(FileExists(MediaPath("taken.mp3")));

    const HttpReply record = Post("/api/media/record/start", R"({"url":)" + Quoted(OnThisComputer("[::ffff:127.0.0.1]", "/live")) + "}");
    EXPECT_EQ(record.status, 502);
    EXPECT_EQ(GetString(Json(record), "error"),
              "Could not reach that station right now. Check your connection and try again.");
    EXPECT_EQ(Json(Get("/api/media/record/status")).at("recording"), false);

    EXPECT_EQ(CurlRuns().size(), runsBefore);
    EXPECT_EQ(web_.Hits("/secret.mp3") + web_.Hits("/live"), 0);
    // The single hit is the local request that filled the cache.
    EXPECT_EQ(web_.Hits("/secret.png"), 1);
}

TEST_F(MediaOutboundTest, OtherMachinesStayReachableButNotThroughARedirectOrANameThatAlsoMeansThisComputer) {
    AsRemoteClient(true);
    const HttpReply direct = Fetch(nas_.Url("/feed"));
    EXPECT_EQ(direct.status, 200) << direct.body;
    EXPECT_EQ(direct.body, "<rss>from the nas</rss>");
    const std::string byName = "http://nas.test:" + std::to_string(nas_.Port()) + "/feed";
    EXPECT_EQ(Fetch(byName).body, "<rss>from the nas</rss>");

    const std::string mixed = "http://mixed.test:" + std::to_string(nas_.Port()) + "/feed";
    EXPECT_EQ(Fetch(mixed).status, 502);
    EXPECT_EQ(nas_.Hits("/feed"), 2);

    // The NAS answers with redirects: within itself they are followed, to this computer they stop at the hop.
    nas_.Redirect("/moved", 302, "/feed");
    nas_.Redirect("/to-secret", 302, OnThisComputer("127.0.0.1", "/secret"));
    nas_.Redirect("/to-secret.mp3", 307, OnThisComputer("localhost", "/secret.mp3"));
    nas_.Redirect("/to-live", 301, OnThisComputer("0177.0.0.1", "/live"));
    EXPECT_EQ(Fetch(nas_.Url("/moved")).body, "<rss>from the nas</rss>");
    EXPECT_EQ(Fetch(nas_.Url("/to-secret")).body, FeedFailure());
    EXPECT_EQ(Post("/api/media/download", R"({"url":)" + Quoted(nas_.Url("/to-secret.mp3")) + "}").status, 502);
    EXPECT_EQ(Post("/api/media/record/start", R"({"url":)" + Quoted(nas_.Url("/to-live")) + "}").status, 502);
    // One hit for each redirect shows that the first hop was made, and the zero below shows that
    // the second was not.
    EXPECT_EQ(nas_.Hits("/to-secret") + nas_.Hits("/to-secret.mp3") + nas_.Hits("/to-live"), 3);
    EXPECT_EQ(web_.Hits("/secret") + web_.Hits("/secret.mp3") + web_.Hits("/live"), 0);
    EXPECT_TRUE(MediaFolderNames().empty());

    // For this computer's own user the same redirects lead where they point.
    AsRemoteClient(false);
    EXPECT_EQ(Fetch(nas_.Url("/to-secret")).body, "<rss>secret of this computer</rss>");
    // The id becomes the file name, kept.mp3, and the bytes come from web_ after the 307 hop.
    const HttpReply saved = Post("/api/media/download", R"({"url":)" + Quoted(nas_.Url("/to-secret.mp3")) + R"(,"id":"kept"})");
    EXPECT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(folder_.Read("data/media/kept.mp3"), std::string(4096, 'm'));
}
