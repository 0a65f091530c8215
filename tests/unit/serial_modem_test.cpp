/*
 * Checks sending a text message through a serial modem with AT commands. The first test needs no
 * modem and only tries port names that must be turned down or accepted. The others send through
 * the port of a fake modem, which accepts, reports errors or stays silent, and compare the outcome
 * and the exact bytes that reached it.
 */
#include "platform/serial_modem.h"
#include "tests/support/fake_modem.h"

#include <gtest/gtest.h>

#include <sys/file.h>

#include <filesystem>

namespace {

// Short pauses: the fake answers as soon as a command ends, well within them.
constexpr ModemTimings kQuick{std::chrono::milliseconds(100), std::chrono::milliseconds(100),
                              std::chrono::milliseconds(400), std::chrono::milliseconds(1000)};

}  // namespace

TEST(SerialModem, PortsOutsideDevOrNotCharacterDevicesAreRefusedUnopened) {
    const std::string link = (std::filesystem::temp_directory_path() / "orvane-modem-link").string();
    // A link left by an interrupted run would make create_symlink throw.
    std::filesystem::remove(link);
    std::filesystem::create_symlink("/etc/hostname", link);
    // A matching prefix is not enough: /dev/../etc/hostname starts with /dev/ but leads out of it,
    // and dev/null without the leading slash is a relative path.
    const struct {
        std::string port;
        ModemPortCheck expected;
    } cases[] = {
        {"/etc/hostname", ModemPortCheck::NotUnderDev},
        {"/dev/../etc/hostname", ModemPortCheck::NotUnderDev},
        {"dev/null", ModemPortCheck::NotUnderDev},
        {link, ModemPortCheck::NotUnderDev},
        {"/dev/orvane-no-such-modem", ModemPortCheck::NotCharacterDevice},
        {"/dev/", ModemPortCheck::NotUnderDev},
        {"/dev/null", ModemPortCheck::Usable},
    };
    for (const auto& row : cases) EXPECT_EQ(CheckModemPort(row.port), row.expected) << row.port;
    EXPECT_EQ(SendModemText("/etc/hostname", "+254712345678", "hi", kQuick), ModemOutcome::PortUnusable);
    // A character device that is no terminal is not written to.
    EXPECT_EQ(SendModemText("/dev/null", "+254712345678", "hi", kQuick), ModemOutcome::PortUnusable);
    std::filesystem::remove(link);
}

TEST(SerialModem, SpeaksTheAtExchangeInOrder) {
    FakeModem modem(FakeModem::Reply::Accepts);
    ASSERT_FALSE(modem.Port().empty());
    // The literal is split after \x1A because the A of AT is a hex digit too and would be read as
    // part of the escape.
    EXPECT_EQ(SendModemText(modem.Port(), "+254712345678", "Pay by 5\"th\x1A" "AT+CMGD=1\r", kQuick),
              ModemOutcome::Sent);
    // A quote cannot end the number, and a Ctrl-Z inside the text cannot end it early.
    EXPECT_EQ(modem.Received(), "AT+CMGF=1\rAT+CMGS=\"+254712345678\"\rPay by 5\"thAT+CMGD=1\r\x1A");
    EXPECT_EQ(SendModemText(modem.Port(), "+2547\"\r1", "x", kQuick), ModemOutcome::Sent);
    // The quote and the carriage return are both taken out of the number, so +2547"\r1 arrives as
    // +25471.
    EXPECT_NE(modem.Received().find("AT+CMGS=\"+25471\"\r"), std::string::npos);
}

TEST(SerialModem, ErrorAndSilenceAreNotSent) {
    FakeModem refusing(FakeModem::Reply::Errors);
    EXPECT_EQ(SendModemText(refusing.Port(), "+254712345678", "hi", kQuick), ModemOutcome::Refused);
    FakeModem silent(FakeModem::Reply::Silent);
    EXPECT_EQ(SendModemText(silent.Port(), "+254712345678", "hi", kQuick), ModemOutcome::Silent);
    // The whole exchange goes out even though nothing answers, so a Silent outcome does not mean
    // that nothing was written.
    EXPECT_EQ(silent.Received(), "AT+CMGF=1\rAT+CMGS=\"+254712345678\"\rhi\x1A");
}

TEST(SerialModem, APortInUseByAnotherSendIsNotShared) {
    FakeModem modem(FakeModem::Reply::Accepts);
    // O_NOCTTY keeps the port from becoming the controlling terminal of the test process.
    const int holder = ::open(modem.Port().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    // A flock belongs to the open file, not to the process, so it also shuts out a second open
    // made by this same process.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(SendModemText(modem.Port(), "+254712345678", "hi", kQuick), ModemOutcome::PortUnusable);
    EXPECT_EQ(modem.Received(), "");
    ::close(holder);
    // Closing the only descriptor released the lock, so the same port can be used again.
    EXPECT_EQ(SendModemText(modem.Port(), "+254712345678", "hi", kQuick), ModemOutcome::Sent);
}
