#include "tests/support/http_client.h"
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// The soft and hard "Max open files" of a process, as /proc shows them.
std::pair<std::string, std::string> OpenFileLimits(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (line.rfind("Max open files", 0) != 0) continue;
        std::istringstream words(line.substr(std::string("Max open files").size()));
        std::string soft, hard;
        words >> soft >> hard;
        return {soft, hard};
    }
    return {};
}

}  // namespace

TEST(EngineLimitsTest, TheEngineRaisesItsOpenFileLimitToTheHardLimit) {
    ProgramFolder folder;
    folder.InstallEngine();
    folder.Write("ui/index.html", "<html>player</html>");
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    if (original.rlim_max != RLIM_INFINITY && original.rlim_max <= 256) GTEST_SKIP() << "hard limit too low to lower";
    rlimit lowered = original;
    lowered.rlim_cur = 256;  // the engine inherits the lowered soft limit
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EngineProcess engine(folder, "--headless");
    ::setrlimit(RLIMIT_NOFILE, &original);
    ASSERT_FALSE(engine.WaitForListeningLine().empty()) << engine.Output();
    const auto [soft, hard] = OpenFileLimits(engine.Pid());
    EXPECT_NE(soft, "256");
    EXPECT_EQ(soft, hard);
    EXPECT_EQ(HttpFetch(engine.Port(), "GET", "/").status, 200);
}
