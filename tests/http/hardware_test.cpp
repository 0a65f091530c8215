#include "lib/json/json_writer.h"
#include "tests/support/workspace_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

namespace json = boost::json;

namespace {

constexpr char kAppName[] = "Orvane Music: Offline Player";

// Recording CUPS tools first on PATH. "lp" writes its arguments (one a line)
// to jobs/N.args and the printed file's bytes to jobs/N.data, then prints
// what LP_SAYS holds and exits with LP_EXIT. "lpstat" prints lpstat-<args>.txt.
class HardwareTest : public WorkspaceServiceFixture {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        const std::string jobs = folder_.Path("jobs");
        std::filesystem::create_directories(jobs);
        Tool("lp", "n=$(( $(ls '" + jobs + "' | wc -l) / 2 ))\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + jobs + "'/$n.args\n"
                   "for a in \"$@\"; do last=\"$a\"; done\n"
                   "cat \"$last\" > '" + jobs + "'/$n.data\n"
                   "cat '" + folder_.Path("lp_says") + "' 2>/dev/null\n"
                   "exit $(cat '" + folder_.Path("lp_exit") + "' 2>/dev/null || echo 0)\n");
        Tool("lpstat", "cat \"" + folder_.Path("lpstat") + "$(echo \"$@\" | tr -d ' ')\" 2>/dev/null\nexit 0\n");
        ::setenv("PATH", (folder_.Path("bin") + ":" + savedPath_).c_str(), 1);
        StartWorkspace();
    }
    void TearDown() override {
        WorkspaceServiceFixture::TearDown();
        ::setenv("PATH", savedPath_.c_str(), 1);
    }
    void Tool(const std::string& name, const std::string& body) {
        folder_.Write("bin/" + name, "#!/bin/sh\n" + body);
        ::chmod(folder_.Path("bin/" + name).c_str(), 0755);
    }
    void LpFails(const std::string& says, int code) {
        folder_.Write("lp_says", says);
        folder_.Write("lp_exit", std::to_string(code));
    }
    void SavedDefaultPrinter(const std::string& name) {
        WriteApp("data/orvane_integrations.json", JsonText(json::object{{"defaultPrinter", name}}));
    }
    int JobCount() const {
        return static_cast<int>(std::distance(std::filesystem::directory_iterator(folder_.Path("jobs")), {})) / 2;
    }
    std::string JobArgs(int n) const { return folder_.Read("jobs/" + std::to_string(n) + ".args"); }
    std::string JobData(int n) const { return folder_.Read("jobs/" + std::to_string(n) + ".data"); }
    // Print files left in the updates folder.
    int LeftoverPrintFiles() const {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(AppPath("updates")))
            if (entry.path().filename().string().starts_with("print_")) ++count;
        return count;
    }

    std::string savedPath_;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

}  // namespace

TEST_F(HardwareTest, ScanListsTheQueuesWithTheirDefaultStateAndDevice) {
    folder_.Write("lpstat-e", "Front_Desk\nKitchen\n");
    folder_.Write("lpstat-d-p-v",
                  "system default destination: Kitchen\n"
                  "printer Front_Desk disabled since Mon 01 Dec 2025 -\n\treason unknown\n"
                  "printer Kitchen is idle.  enabled since Mon 01 Dec 2025\n"
                  "device for Front_Desk: usb://EPSON/TM-T20\n");
    const HttpReply reply = Post("/api/orvane/hardware/scan", "");
    ASSERT_EQ(reply.status, 200);
    json::object scan = ParseObject(reply.body);
    EXPECT_EQ(scan["ok"], true);
    EXPECT_TRUE(std::regex_match(std::string(scan["scannedAt"].as_string()),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
    EXPECT_EQ(scan["printers"], (json::array{
                                    json::object{{"name", "Front_Desk"}, {"port", "usb://EPSON/TM-T20"},
                                                 {"isDefault", false}, {"status", "Offline"}},
                                    json::object{{"name", "Kitchen"}, {"port", "USB/Spooler"},
                                                 {"isDefault", true}, {"status", "Ready"}},
                                }));
    EXPECT_TRUE(scan["modems"].is_array());
    // The info endpoint reports the last scan.
    EXPECT_EQ(Info()["hardware"], scan);

    // No printers (or no lpstat answer) gives an empty list and a fresh scan.
    std::filesystem::remove(folder_.Path("lpstat-e"));
    scan = ParseObject(Get("/api/orvane/hardware/scan").body);
    EXPECT_EQ(scan["printers"], json::array());
    EXPECT_EQ(Info()["hardware"].at("printers"), json::array());
}

TEST_F(HardwareTest, PrintGoesToTheRightQueueWithCrLfLinesAndRemovesItsFile) {
    struct Case {
        const char* request;
        const char* savedDefault;
        std::vector<std::string> queueArguments;  // the arguments before the file
        const char* target;
    };
    const Case cases[] = {
        {R"({"content":"Total 100\nThank you"})", "Kitchen", {"-d", "Kitchen"}, "Kitchen"},
        {R"({"printerName":"","content":"x"})", "Kitchen", {}, "System Default Printer"},
        {R"({"content":"x"})", "", {}, "System Default Printer"},
        // A name that looks like an option, with an apostrophe, stays one argument.
        {R"({"printerName":" -o evil's ","content":"x"})", "", {"-d", "-o evil's"}, "-o evil's"},
    };
    int job = 0;
    for (const Case& c : cases) {
        SavedDefaultPrinter(c.savedDefault);
        const HttpReply reply = Post("/api/orvane/hardware/print", c.request);
        EXPECT_EQ(reply.status, 200) << c.request;
        EXPECT_EQ(ParseObject(reply.body),
                  (json::object{{"ok", true}, {"message", std::string("Sent print job cleanly to ") + c.target + "."}}));
        std::vector<std::string> arguments = Lines(JobArgs(job));
        ASSERT_FALSE(arguments.empty());
        EXPECT_EQ(arguments.back().rfind(AppPath("updates/print_"), 0), 0u) << arguments.back();
        arguments.pop_back();
        EXPECT_EQ(arguments, c.queueArguments) << c.request;
        ++job;
    }
    EXPECT_EQ(JobData(0), "Total 100\r\nThank you\r\n");
    EXPECT_EQ(LeftoverPrintFiles(), 0);
}

TEST_F(HardwareTest, BlankContentPrintsTheTestReceipt) {
    ASSERT_EQ(Post("/api/orvane/hardware/print", R"({"printerName":"Front","content":"   "})").status, 200);
    ASSERT_EQ(Post("/api/orvane/hardware/print", R"({"printerName":"","title":" Till 2 ","content":""})").status, 200);
    const std::string machineId = manager_->MachineId;
    const std::vector<std::string> first = Lines(JobData(0));
    ASSERT_EQ(first.size(), 14u) << JobData(0);
    EXPECT_EQ(first[0], std::string(40, '=') + "\r");
    EXPECT_EQ(first[1], "  ORVANE MUSIC: OFFLINE PLAYER\r");
    EXPECT_EQ(first[2], std::string("  ") + kAppName + " \xE2\x80\x94 Hardware Printer Test\r");
    EXPECT_EQ(first[4], "Workstation : " + machineId + "\r");
    EXPECT_TRUE(std::regex_match(first[5], std::regex("Timestamp   : \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\r")));
    EXPECT_EQ(first[6], "Printer     : Front\r");
    EXPECT_EQ(first[7], std::string(40, '-') + "\r");
    EXPECT_EQ(first[8], "Hardware printer communication verified!\r");
    EXPECT_EQ(first[11], std::string(40, '=') + "\r");
    // An empty thirteenth line, then the CR LF that ends every print file.
    EXPECT_EQ(first[12], "\r");
    EXPECT_EQ(first[13], "\r");
    const std::vector<std::string> second = Lines(JobData(1));
    ASSERT_EQ(second.size(), 14u);
    EXPECT_EQ(second[2], "  Till 2\r");
    EXPECT_EQ(second[6], "Printer     : System Default\r");
}

TEST_F(HardwareTest, CashDrawerSendsThePulseRawToTheNamedOrSystemDefaultQueue) {
    SavedDefaultPrinter("Kitchen");
    const std::string pulse("\x1B\x70\x00\x19\xFA\x00\r\n", 8);

    HttpReply reply = Post("/api/orvane/hardware/cash-drawer", "{}");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(ParseObject(reply.body)["message"], "Sent print job cleanly to System Default Printer.");
    std::vector<std::string> arguments = Lines(JobArgs(0));
    arguments.pop_back();
    EXPECT_EQ(arguments, (std::vector<std::string>{"-o", "raw"}));
    EXPECT_EQ(JobData(0), pulse);

    reply = Post("/api/orvane/hardware/cash-drawer", R"({"printerName":"Front"})");
    EXPECT_EQ(ParseObject(reply.body)["message"], "Sent print job cleanly to Front.");
    arguments = Lines(JobArgs(1));
    arguments.pop_back();
    EXPECT_EQ(arguments, (std::vector<std::string>{"-d", "Front", "-o", "raw"}));
    EXPECT_EQ(JobData(1), pulse);
    EXPECT_EQ(LeftoverPrintFiles(), 0);
}

TEST_F(HardwareTest, ASpoolerRefusalAnswers422WithItsTextAndLeavesNoFile) {
    LpFails("lp: The printer or class does not exist.\n", 1);
    HttpReply reply = Post("/api/orvane/hardware/print", R"({"printerName":"Gone","content":"x"})");
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(ParseObject(reply.body),
              (json::object{{"ok", false},
                            {"error", "Printer spooler could not dispatch job (lp: The printer or class does not "
                                      "exist.). Check that a printer is connected and online."}}));
    LpFails("", 2);
    reply = Post("/api/orvane/hardware/cash-drawer", "{}");
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(ParseObject(reply.body)["error"],
              "Printer spooler could not dispatch job (No active printer queue). Check that a printer is connected "
              "and online.");
    EXPECT_EQ(LeftoverPrintFiles(), 0);

    // Without lp at all the job fails the same way.
    std::filesystem::remove(folder_.Path("bin/lp"));
    ::setenv("PATH", folder_.Path("bin").c_str(), 1);
    reply = Post("/api/orvane/hardware/print", R"({"content":"x"})");
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(LeftoverPrintFiles(), 0);
}
