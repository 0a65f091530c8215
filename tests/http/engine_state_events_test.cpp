#include "tests/support/event_stream_client.h"
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>

#include <signal.h>

// An open screen listening for changes must not hold up the engine's exit.
TEST(EngineStateEvents, SigtermEndsOpenStreamsAndTheEngineExitsInOrder) {
    ProgramFolder folder;
    folder.InstallEngine();
    folder.Write("ui/index.html", "<html>player</html>");
    EngineProcess engine(folder, "--headless");
    ASSERT_FALSE(engine.WaitForListeningLine().empty()) << engine.Output();

    EventStreamClient events(engine.Port());
    ASSERT_TRUE(events.WaitFor("\"section\":\"recent\"")) << events.Received();
    EXPECT_EQ(engine.Stop(SIGTERM), 0) << engine.Output();
    // Not ended by the shutdown deadline, which would exit all the same.
    EXPECT_EQ(engine.Output().find("taking too long"), std::string::npos) << engine.Output();
    EXPECT_TRUE(events.WaitForEnd(2000));
}
