#include "engine/desktop_windows.h"
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>

// The icon search prefers the PNG the toolkit shows best, then the ICO files in order.
TEST(FindAppIcon, PrefersTheInterfaceIconsThenTheFirstIcoBesideTheProgramThenInTheInterfaceFolder) {
    const struct {
        std::vector<std::string> files;
        std::string expected;  // relative to the base folder, "" for none
    } cases[] = {
        {{"ui/app-icon.png", "ui/app-icon.ico", "b.ico"}, "ui/app-icon.png"},
        {{"ui/app-icon.ico", "a.ico"}, "ui/app-icon.ico"},
        {{"zeta.ico", "alpha.ico", "ui/other.ico"}, "alpha.ico"},
        {{"ui/other.ico", "notes.txt", "icon.ico.bak"}, "ui/other.ico"},
        {{"ui/readme.txt"}, ""},
    };
    for (const auto& c : cases) {
        ProgramFolder folder;
        for (const auto& file : c.files) folder.Write(file, "icon");
        EXPECT_EQ(FindAppIcon(folder.Base()), c.expected.empty() ? "" : folder.Path(c.expected)) << c.files.front();
    }
}
