// Times the workspace info answer, with every document it reads present and
// filled, against the player's full state answer on the default state.
#include "bench/bench_timing.h"
#include "platform/file_io.h"
#include "tests/support/program_folder.h"

#include <signal.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

constexpr int kRuns = 41;
constexpr double kInfoGoal = 2.0;

std::string Repeated(int count, const std::function<std::string(int)>& item) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ",";
        text += item(i);
    }
    return text + "]";
}

void WriteDocuments(const ProgramFolder& folder) {
    folder.Write("data/orvane_integrations.json", R"({
  "paystackPublicKey": "pk_live_0123456789abcdef", "paystackSecretKey": "sk_live_0123456789abcdefghijklmnop",
  "paystackCurrency": "KES", "paypalClientId": "AbCdEf0123456789", "paypalClientSecret": "EFgh0123456789xyz",
  "paypalMode": "live", "mspaceEndpoint": "https://api.mspace.co.ke/smsapi/v2/sendtext",
  "mspaceApiKey": "ms-0123456789", "mspaceUsername": "shop", "mspaceSenderId": "ORVANE", "mspaceMethod": "POST_JSON",
  "smsProvider": "africastalking", "smsProviderConfig": {"apiKey": "at-key", "username": "sandbox"},
  "emailProvider": "resend", "emailProviderConfig": {"apiKey": "re_123", "fromEmail": "shop@example.com"},
  "waProvider": "direct_wa", "waProviderConfig": {}, "defaultSmsChannel": "mspace", "defaultPrinter": "Receipt-80",
  "modemPort": "/dev/ttyUSB0", "modemModel": "Huawei E173", "simNetwork": "Safaricom", "syncRoomCode": "SHOP42",
  "syncPasskey": "room-pass", "cloudSyncEnabled": true, "lastCloudSyncAt": "2026-12-01 10:00:00",
  "notificationsEnabled": true})");
    folder.Write("data/orvane_business.json",
                 R"({"name":"Duka La Muziki","phone":"+254712345678","email":"shop@example.com",)"
                 R"("address":"Moi Avenue, Nairobi","kraPin":"P051234567X","footer":"Karibu tena!"})");
    folder.Write("data/orvane_notifications.json", Repeated(25, [](int i) {
                     return R"({"id":"N-)" + std::to_string(i) + R"(","title":"Backup finished","body":"Backup )" +
                            std::to_string(i) + R"( was written to the backups folder.","createdAt":"2026-12-01 10:00:00"})";
                 }));
    folder.Write("data/orvane_sms_log.json", Repeated(50, [](int i) {
                     return R"({"to":"+2547123456)" + std::to_string(10 + i) +
                            R"(","message":"Thank you for shopping with us today.","status":"sent","channel":"mspace",)"
                            R"("createdAt":"2026-12-01 10:00:00"})";
                 }));
    folder.Write("data/orvane_tickets.json", Repeated(20, [](int i) {
                     return R"({"ticketRef":"TK-)" + std::to_string(1000 + i) +
                            R"(","name":"Amina","email":"amina@example.com","subject":"Printer","message":"The receipt )"
                            R"(printer stops after the first page.","synced":true,"createdAt":"2026-12-01 10:00:00"})";
                 }));
}

int Run() {
    ProgramFolder folder;
    folder.InstallEngine();
    folder.Write("ui/index.html", "<!doctype html><title>Orvane Music</title>");
    const auto seed = ReadWholeFile(std::string(ORVANE_SOURCE_DIR) + "/ui/music_seed.json");
    if (!seed) throw std::runtime_error("cannot read the shipped seed catalogue");
    folder.Write("ui/music_seed.json", *seed);  // the default state
    WriteDocuments(folder);
    EngineProcess engine(folder, "--headless");
    if (engine.WaitForListeningLine().empty()) {
        std::fprintf(stderr, "the engine did not start:\n%s\n", engine.Output().c_str());
        return 1;
    }
    const uint16_t port = engine.Port();
    const auto state = CheckedGet(port, "/api/state", [](const std::string& body) {
        return body.find("\"settings\"") != std::string::npos;
    });
    const auto info = CheckedGet(port, "/api/orvane/info", [](const std::string& body) {
        return body.find("TK-1019") != std::string::npos && body.find("Huawei E173") != std::string::npos;
    });
    const PairedTimes times = TimePairs(state, info, kRuns);
    std::printf("GET /api/state baseline: %.3f ms\n", times.baselineMs);
    const bool ok = ReportRatio("GET /api/orvane/info", times.workMs, times.ratio, kInfoGoal);
    engine.Stop(SIGTERM);
    return ok ? 0 : 1;
}

}  // namespace

int main() { return RunBenchmark("workspace info bench", Run); }
