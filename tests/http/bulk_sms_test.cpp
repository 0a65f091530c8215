/*
 * Sends SMS requests through the workspace's HTTP interface to a fake web gateway or a fake modem,
 * then compares the reply, what reached the fake and the log file on disk. The fixture saves
 * complete credentials and the fake server's own address before each test, so a test changes only
 * the setting it is about. A test scripts the gateway's answer, then sends, and reads the log
 * last, where the newest entry comes first. Failed gateway calls are logged too, while input
 * refused beforehand and failed modem sends leave no entry.
 */
#include "lib/json/json_writer.h"
#include "tests/support/environment_scope.h"
#include "tests/support/fake_modem.h"
#include "tests/support/fake_web_server.h"
#include "tests/support/workspace_fixture.h"

#include <filesystem>

namespace json = boost::json;

namespace {

constexpr char kSendPath[] = "/smsapi/v2/sendtext";
constexpr char kKey[] = "ms-secret-key-123456";
constexpr char kCredentialsMissing[] =
    R"({"ok":false,"error":"Enter your MSpace Username, Secret Key, and Sender ID first."})";

}  // namespace

class BulkSmsTest : public WorkspaceServiceFixture {
protected:
    void SetUp() override {
        // An address in the environment wins over the saved one, so a variable set on the
        // developer's machine would otherwise draw these sends away from the fake server.
        environment_.Set("ORVANE_MSPACE_URL", std::nullopt);
        StartWorkspace();
        // The slash added at the end is on purpose: requests are expected at kSendPath without it.
        Save(R"({"mspaceApiKey":")" + std::string(kKey) + R"(","mspaceUsername":"shop","mspaceSenderId":"SHOP",)"
             R"("mspaceEndpoint":")" + mspace_.Url(std::string(kSendPath) + "/") + R"("})");
    }

    // A body may name a few members only: the others keep their saved values, as the switch to GET
    // below relies on. When ASSERT_EQ fails it leaves this helper alone, and the test goes on.
    void Save(const std::string& body) { ASSERT_EQ(Post("/api/orvane/integrations", body).status, 200) << body; }
    HttpReply Send(const json::object& request) { return Post("/api/orvane/sms/send", JsonText(request)); }
    // Reads the file itself, not the HTTP interface. No file, broken JSON and a value that is no
    // array all give an empty array, so tests that expect entries check the size before they
    // index.
    json::array Log() {
        const std::string path = "app/data/orvane_sms_log.json";
        if (!std::filesystem::exists(folder_.Path(path))) return {};
        auto parsed = ParseJson(folder_.Read(path));
        return parsed && parsed->is_array() ? parsed->as_array() : json::array();
    }
    void Answer(const std::string& path, int status, const std::string& body) {
        mspace_.Answer(path, {FakeAnswer::Kind::Fixed, status, "application/json", body});
    }

    EnvironmentScope environment_;
    FakeWebServer mspace_;
};

TEST_F(BulkSmsTest, JsonFormCountsOnlyStatus111AndLogsTheAttempt) {
    // Two results for two numbers: 111 as a number counts as accepted and "111" as text does not,
    // hence 1 of 2 below.
    Answer(kSendPath, 200, R"({"message":[{"status":111,"id":"a"},{"status":"111","id":"b"}]})");
    const HttpReply reply = Send({{"recipients", "0712345678,0723456789"}, {"message", "Stock is in"}});
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body,
              R"({"ok":true,"channel":"mspace","sentCount":1,"totalCount":2,"mspaceResponse":{"message":[{"status":111,"id":"a"},{"status":"111","id":"b"}]},)"
              R"("message":"MSpace Bulk SMS v2 dispatched: 1/2 recipient(s) confirmed (status 111)."})");
    const std::string head = mspace_.LastRequest(kSendPath);
    EXPECT_EQ(head.rfind("POST /smsapi/v2/sendtext HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("apikey: " + std::string(kKey) + "\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Type: application/json\r\n"), std::string::npos);
    EXPECT_NE(head.find("Accept: application/json\r\n"), std::string::npos);
    EXPECT_EQ(mspace_.Bodies(kSendPath).back(),
              R"({"username":"shop","senderId":"SHOP","recipient":"0712345678,0723456789","message":"Stock is in"})"
              "\r\n");

    const json::array log = Log();
    ASSERT_EQ(log.size(), 1u);
    const json::object& entry = log[0].as_object();
    EXPECT_EQ(entry.at("channel"), "MSpace Bulk SMS v2");
    EXPECT_EQ(entry.at("recipients"), 2);
    EXPECT_EQ(entry.at("status"), "Sent (111)");
    EXPECT_EQ(entry.at("summary"), "1/2 message(s) accepted by MSpace v2");
    // The time differs on each run, so only its length is fixed: 10 characters of date, a
    // separator and 8 of time make 19.
    EXPECT_EQ(entry.at("createdAt").as_string().size(), 19u);
    EXPECT_EQ(Info()["smsLogs"].as_array().size(), 1u);
}

TEST_F(BulkSmsTest, XmlAndGetFormsAndTheirAnswers) {
    // XML, chosen by the request; a plain-text answer still counts as dispatched.
    Answer(kSendPath, 200, "OK");
    HttpReply reply = Send({{"recipient", "0712345678"}, {"message", "Tom & <Jerry>"}, {"mspaceMethod", "post_xml"}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"ok":true,"channel":"mspace","message":"Message sent via MSpace.","raw":"OK"})");
    EXPECT_NE(mspace_.LastRequest(kSendPath).find("Content-Type: application/xml\r\n"), std::string::npos);
    EXPECT_NE(mspace_.LastRequest(kSendPath).find("Accept: application/xml\r\n"), std::string::npos);
    EXPECT_EQ(mspace_.Bodies(kSendPath).back(),
              "<sms><username>shop</username><senderId>SHOP</senderId><recipient>0712345678</recipient>"
              "<message>Tom &amp; &lt;Jerry&gt;</message></sms>\r\n");

    // GET, saved: the message is encoded (a slash too), the recipients go as written.
    Save(R"({"mspaceMethod":"get"})");
    // The fields are path segments here, so a bare slash in the message would start a new one:
    // "a/b c" becomes a%2Fb%20c. The comma between the recipients stays as it is.
    const std::string getPath = std::string(kSendPath) + "/apikey=" + kKey +
                                "/username=shop/senderId=SHOP/recipient=0712345678,0723456789/message=a%2Fb%20c";
    Answer(getPath, 200, R"({"message":[{"status":112}]})");
    reply = Send({{"recipient", "0712345678,0723456789"}, {"message", "a/b c"}});
    EXPECT_EQ(reply.status, 200);
    // The gateway did answer, so this is no 502; but 112 is not 111, so nothing was accepted and
    // ok is false.
    EXPECT_EQ(ParseObject(reply.body).at("ok"), false);
    ASSERT_EQ(mspace_.Hits(getPath), 1);
    EXPECT_EQ(mspace_.LastRequest(getPath).rfind("GET " + getPath + " HTTP/1.1\r\n", 0), 0u);

    const json::array log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].at("status"), "Rejected");
    EXPECT_EQ(log[1].at("status"), "Dispatched");
    EXPECT_EQ(log[1].at("summary"), "MSpace response received");
}

TEST_F(BulkSmsTest, FailuresAnswer502AndAreLogged) {
    Answer(kSendPath, 500, R"({"error":"boom"})");
    // A channel name that is not the modem's still goes to the web gateway. Its 500 is passed on
    // in httpStatus, while the reply itself is a 502.
    HttpReply reply = Send({{"recipient", "0712345678"}, {"message", "hi"}, {"channel", "twilio"}});
    EXPECT_EQ(reply.status, 502);
    EXPECT_EQ(reply.body,
              R"({"ok":false,"httpStatus":500,"error":"Could not send via MSpace (error 500). Check your Username, Secret Key, and Sender ID."})");

    // Lives on the heap so that it can be stopped in mid-test: its address has to be saved while
    // it exists, and the send has to come after it has gone.
    FakeWebServer* gone = new FakeWebServer();
    // A new address takes the key again: the stored one stays with the old address.
    Save(R"({"mspaceEndpoint":")" + gone->Url("/x") + R"(","mspaceApiKey":")" + std::string(kKey) + R"("})");
    delete gone;
    reply = Send({{"recipient", "0712345678"}, {"message", "hi"}});
    EXPECT_EQ(reply.status, 502);
    // No answer came at all, so there is no HTTP status to pass on and 0 takes its place.
    EXPECT_EQ(ParseObject(reply.body).at("httpStatus"), 0);

    const json::array log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].at("status"), "Failed (HTTP 0)");
    EXPECT_EQ(log[1].at("status"), "Failed (HTTP 500)");
    EXPECT_EQ(log[1].at("summary"), "Check endpoint URL, lowercase apikey header, username & senderId.");
    EXPECT_EQ(folder_.Read("app/data/orvane_sms_log.json").find(kKey), std::string::npos);
}

TEST_F(BulkSmsTest, RefusesMissingInputAndCredentialsWithoutCalling) {
    // A recipient counts only as text: the number 712345678 is passed over, and a recipients
    // member with nothing but a space is as good as missing. A blank sender ID fails in the same
    // way.
    const struct {
        json::object request;
        std::string answer;
    } cases[] = {
        {{{"recipient", "0712345678"}}, R"({"ok":false,"error":"Recipient phone number(s) and SMS message text are required."})"},
        {{{"recipient", 712345678}, {"recipients", " "}, {"message", "hi"}},
         R"({"ok":false,"error":"Recipient phone number(s) and SMS message text are required."})"},
        // An empty key in the request overrides the saved one.
        {{{"recipient", "0712345678"}, {"message", "hi"}, {"mspaceApiKey", ""}}, kCredentialsMissing},
        {{{"recipient", "0712345678"}, {"message", "hi"}, {"mspaceSenderId", " "}}, kCredentialsMissing},
        // A key that would add a header line.
        {{{"recipient", "0712345678"}, {"message", "hi"}, {"mspaceApiKey", "abc\r\nX-Extra: 1"}}, kCredentialsMissing},
    };
    for (const auto& row : cases) {
        const HttpReply reply = Send(row.request);
        EXPECT_EQ(reply.status, 422) << JsonText(row.request);
        EXPECT_EQ(reply.body, row.answer) << JsonText(row.request);
    }
    // The raw string holds a backslash and an n, which the JSON parser turns into a real line
    // break. The save itself is accepted with 200; it is the send that refuses the key.
    Save(R"({"mspaceApiKey":"saved\nX-Extra: 1"})");
    EXPECT_EQ(Send({{"recipient", "0712345678"}, {"message", "hi"}}).body, kCredentialsMissing);
    EXPECT_EQ(mspace_.Hits(kSendPath), 0);
    EXPECT_TRUE(Log().empty());
}

TEST_F(BulkSmsTest, TheEnvironmentAddressComesBeforeTheSavedOne) {
    Answer("/env-send", 200, "OK");
    // Set after the workspace has started, so the variable must be read at send time. The spaces
    // around it and the slash at its end are dropped, which makes the request arrive at /env-send.
    environment_.Set("ORVANE_MSPACE_URL", "  " + mspace_.Url("/env-send/") + " ");
    EXPECT_EQ(Send({{"recipient", "0712345678"}, {"message", "hi"}}).status, 200);
    EXPECT_EQ(mspace_.Hits("/env-send"), 1);
    EXPECT_EQ(mspace_.Hits(kSendPath), 0);
    // A value of spaces only counts as not set, and the saved address is used again.
    environment_.Set("ORVANE_MSPACE_URL", "   ");
    Answer(kSendPath, 200, "OK");
    EXPECT_EQ(Send({{"recipient", "0712345678"}, {"message", "hi"}}).status, 200);
    EXPECT_EQ(mspace_.Hits(kSendPath), 1);
}

TEST_F(BulkSmsTest, ModemSendsEachNumberInTurnAndLogs) {
    FakeModem modem(FakeModem::Reply::Accepts);
    // The request below names no channel, so the saved default decides. "Modem" here and "MODEM"
    // in the next test show that letter case does not matter.
    Save(R"({"defaultSmsChannel":"Modem","modemPort":")" + modem.Port() + R"("})");
    const HttpReply reply = Send({{"recipients", "0712345678, 0723 456 789 ,254733000111"}, {"message", "Hi"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json::object answer = ParseObject(reply.body);
    EXPECT_EQ(answer.at("ok"), true);
    EXPECT_EQ(answer.at("channel"), "modem");
    EXPECT_EQ(answer.at("sentCount"), 3);
    EXPECT_EQ(answer.at("totalCount"), 3);
    // Each number gets a full session of its own: text mode, the number, then the text closed by
    // 0x1A, the Ctrl+Z that ends a message in this command set.
    const std::string session = "AT+CMGF=1\rAT+CMGS=\"%\"\rHi\x1A";
    std::string expected;
    // Spaces are removed and numbers brought to international form: 0723 456 789 loses its leading
    // 0 and gains +254, while 254733000111 only needs the plus.
    for (const char* number : {"+254712345678", "+254723456789", "+254733000111"})
        expected += std::string(session).replace(session.find('%'), 1, number);
    EXPECT_EQ(modem.Received(), expected);
    EXPECT_EQ(mspace_.Hits(kSendPath), 0);

    const json::array log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].at("status"), "Sent");
    EXPECT_EQ(log[0].at("recipients"), 3);
    EXPECT_NE(std::string(log[0].at("channel").as_string()).find(modem.Port()), std::string::npos);
}

TEST_F(BulkSmsTest, ModemFailuresAnswer422AndLogNothing) {
    FakeModem refusing(FakeModem::Reply::Errors);
    Save(R"({"modemPort":")" + refusing.Port() + R"("})");
    const auto send = [&](json::object request) {
        request["channel"] = "MODEM";
        request.emplace("message", "Hi");
        return Send(request);
    };
    // No number at all: nothing reaches the modem.
    HttpReply reply = send({{"recipients", "abc, --"}});
    EXPECT_EQ(reply.status, 422);
    EXPECT_NE(reply.body.find("did not respond to AT+CMGS"), std::string::npos) << reply.body;
    EXPECT_EQ(refusing.Received(), "");

    reply = send({{"recipients", "0712345678"}});
    EXPECT_EQ(reply.status, 422);
    EXPECT_NE(reply.body.find(refusing.Port()), std::string::npos) << reply.body;
    EXPECT_NE(refusing.Received().find("AT+CMGS=\"+254712345678\""), std::string::npos);

    // The second path starts with /dev/ and still leads out of it, so the prefix alone does not
    // decide. Both take the place of the saved port for their request.
    for (const char* port : {"/etc/passwd", "/dev/../etc/passwd"}) {
        reply = send({{"recipients", "0712345678"}, {"modemPort", port}});
        EXPECT_EQ(reply.status, 422) << port;
        EXPECT_NE(reply.body.find("is not a serial device"), std::string::npos) << reply.body;
    }
    Save(R"({"modemPort":""})");
    reply = send({{"recipients", "0712345678"}});
    EXPECT_EQ(reply.status, 422);
    EXPECT_NE(reply.body.find("No modem port is selected"), std::string::npos) << reply.body;
    EXPECT_TRUE(Log().empty());
}
