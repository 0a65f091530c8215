/*
 * Runs the serial modem probe against a pseudo-terminal and checks how model and IMEI are read
 * from the answers. FakeModem answers from a thread on the master side while ProbeSerialModem
 * opens the slave by its path. The answers it collects are then passed to the two parsing
 * functions, which are also tried on fixed texts.
 */
#include "platform/serial_probe.h"
#include "workspace/hardware/hardware_scan.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace {

// A pseudo-terminal whose master side answers AT commands as a modem would.
class FakeModem {
public:
    FakeModem(std::string modelReply, std::string serialReply)
        : modelReply_(std::move(modelReply)), serialReply_(std::move(serialReply)) {
        char name[128] = {};
        EXPECT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        path_ = name;
        // The thread starts last, once openpty has filled in master_, which the thread reads
        // without a lock.
        answering_ = std::thread([this] { Answer(); });
    }
    // The thread is joined before the descriptors are closed, so it cannot poll a closed one.
    ~FakeModem() {
        stop_ = true;
        answering_.join();
        ::close(slave_);
        ::close(master_);
    }
    const std::string& Path() const { return path_; }
    std::string Heard() const {
        std::lock_guard guard(lock_);
        return heard_;
    }

private:
    void Answer() {
        std::string line;
        while (!stop_) {
            pollfd poller{master_, POLLIN, 0};
            // The 20 ms limit lets the loop look at stop_ again even when nothing arrives; an
            // endless wait would hang the destructor.
            if (::poll(&poller, 1, 20) <= 0) continue;
            char c;
            if (::read(master_, &c, 1) != 1) continue;
            {
                std::lock_guard guard(lock_);
                heard_ += c;
            }
            if (c != '\n') {
                line += c;
                continue;
            }
            // A reply is sent once a whole line has come in. A line that does not start with
            // AT+GMM gets the serial number reply.
            const std::string& reply = line.starts_with("AT+GMM") ? modelReply_ : serialReply_;
            if (!reply.empty()) (void)!::write(master_, reply.data(), reply.size());
            line.clear();
        }
    }
    std::string modelReply_, serialReply_, path_;
    // Keeping the slave open here prevents a hang-up on the master side while the probe does not
    // hold the port.
    int master_ = -1, slave_ = -1;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::string heard_;
    std::thread answering_;
};

}  // namespace

TEST(ModemProbe, AsksModelAndSerialNumberOverThePort) {
    // Both replies begin with an echo of the command, which the parsers must pass over.
    FakeModem modem("AT+GMM\r\r\nSIM800 R14.18\r\n\r\nOK\r\n", "AT+CGSN\r\r\n867530912345678\r\n\r\nOK\r\n");
    const ModemProbe probe = ProbeSerialModem(modem.Path());
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(modem.Heard(), "AT+GMM\r\nAT+CGSN\r\n");
    EXPECT_EQ(ModemModelFromAnswer(probe.modelAnswer, "fallback"), "SIM800 R14.18");
    EXPECT_EQ(ImeiFromAnswer(probe.serialAnswer), "867530912345678");
}

TEST(ModemProbe, ASilentPortStillOpensAndAMissingOneDoesNot) {
    FakeModem silent("", "");
    const ModemProbe probe = ProbeSerialModem(silent.Path());
    EXPECT_TRUE(probe.opened);
    // No reply is not a failure to open: the probe comes back with an empty answer.
    EXPECT_EQ(probe.modelAnswer, "");
    EXPECT_FALSE(ProbeSerialModem("/dev/ttyUSB-not-there").opened);
    EXPECT_FALSE(ProbeSerialModem("/etc/hostname").opened);  // not a character device
}

TEST(ModemProbe, ModelAndImeiFromTheAnswers) {
    struct Case {
        const char* answer;
        const char* model;
    };
    for (const Case& c : {Case{"", "Serial (x)"}, Case{"AT+GMM\r\nERROR\r\n", "Serial (x)"}, Case{"\r\nOK\r\n", "Serial (x)"},
                          Case{"AT+GMM\r\nE173\r\nOK", "E173"}})
        EXPECT_EQ(ModemModelFromAnswer(c.answer, "Serial (x)"), c.model) << c.answer;
    // An IMEI has 15 digits: 14 give nothing, 16 in a row give the first 15, and a short run of 5
    // is skipped, not joined to the next.
    EXPECT_EQ(ImeiFromAnswer("35209900176148"), "");
    EXPECT_EQ(ImeiFromAnswer("x 3520990017614823 y"), "352099001761482");
    EXPECT_EQ(ImeiFromAnswer("12345 867530912345678"), "867530912345678");
}
