// The virtual scanner's control language, its state file and the drivers' INI reader.
#include "components/scanner/common/control_folder.h"
#include "components/scanner/common/control_protocol.h"
#include "components/scanner/common/driver_settings.h"
#include "control_fuzz_input.h"
#include "scanner_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

namespace pm::scanner::test {
namespace {

TEST(ControlProtocol, AcceptsWellFormedCommandsAndNothingElse) {
    struct Case {
        const char* line;
        const char* meaning; // formatted back, or null when rejected
    };
    // Accepted lines come back in one fixed form: lower case, single spaces, no plus sign, and a
    // fail command filled up with 1 time and 0 after when these are left out. Several rejected
    // ones sit just past a limit: 0 and 256 for a button, 1001 times, 1000001 after, and
    // 2147483648, one more than a 32-bit int holds.
    const Case cases[] = {
        {"press 7", "press 7"},
        {"  PRESS\t255 \r", "press 255"},
        {"press +12", "press 12"},
        {"offline", "offline"},
        {"Online", "online"},
        {"clear", "clear"},
        {"fail start -90", "fail start -90 1 0"},
        {"fail READ -100 3", "fail read -100 3 0"},
        {"fail status 42 1 5", "fail status 42 1 5"},
        {"fail lamp -2147483648", "fail lamp -2147483648 1 0"},
        {"press", nullptr},
        {"press 0", nullptr},
        {"press 256", nullptr},
        {"press 7 8", nullptr},
        {"press 7x", nullptr},
        {"press -1", nullptr},
        {"press 0x10", nullptr},
        {"offline now", nullptr},
        {"fail", nullptr},
        {"fail start", nullptr},
        {"fail start 0", nullptr},
        {"fail scan -90", nullptr},
        {"fail start -90 0", nullptr},
        {"fail start -90 1001", nullptr},
        {"fail start -90 1 1000001", nullptr},
        {"fail start 2147483648", nullptr},
        {"fail start -90 1 2 3", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        auto parsed = parseControlLine(c.line);
        EXPECT_EQ(parsed ? formatControlCommand(*parsed) : "rejected",
                  c.meaning ? c.meaning : "rejected")
            << c.line;
    }
    // The explicit length of 8 keeps the embedded zero and what follows it; as a plain C string
    // the text would end at "press".
    EXPECT_FALSE(parseControlLine(std::string_view("press\0 7", 8)));
    EXPECT_FALSE(parseControlLine("press " + std::string(300, '7')));
}

TEST(ControlProtocol, ATextCountsWhatItRejectsAndSkipsComments) {
    ParsedControlText parsed =
        parseControlText("# set up\npress 7\n\n   \nbogus\noffline\npress 999\nfail read -90");
    ASSERT_EQ(parsed.commands.size(), 3u);
    // Only bogus and press 999 count; the comment, the empty line and the blank one are skipped
    // without being counted.
    EXPECT_EQ(parsed.rejected, 2u);
    EXPECT_EQ(formatControlCommand(parsed.commands[2]), "fail read -90 1 0");
}

TEST(ControlProtocol, StateSurvivesARoundTripAndToleratesDamage) {
    DeviceState state;
    state.online = false;
    state.lampsOn = {1, 9, 254};
    state.buttonsPending = 4;
    DeviceState back = parseDeviceState(formatDeviceState(state));
    EXPECT_FALSE(back.online);
    EXPECT_EQ(back.lampsOn, state.lampsOn);
    EXPECT_EQ(back.buttonsPending, 4u);

    // 0, 255 and x are dropped, the second 3 is merged and the rest is sorted, which leaves 2 and
    // 3. A bad entry must not cost the good ones beside it.
    DeviceState damaged = parseDeviceState("online 7\nlamps 3 0 255 x 3 2\nbuttons-pending\n");
    EXPECT_TRUE(damaged.online);
    EXPECT_EQ(damaged.lampsOn, (std::vector<uint8_t>{2, 3}));
}

TEST(ControlProtocol, SurvivesRandomAndMutatedInput) {
    // A fixed seed gives the same inputs on each run, so a failure can be repeated.
    std::mt19937 random(20240601);
    const std::string seeds[] = {"press 7\n", "fail read -90 3 2\n", "offline\nonline\n",
                                 "online 1\nlamps 3 7\n", "[VirtualScanner]\nGlass=x.png\n"};
    for (int round = 0; round < 3000; ++round) {
        std::string input;
        if (round % 2) {
            input.resize(random() % 400);
            for (char& c : input)
                c = char(random());
        } else {
            input = seeds[random() % std::size(seeds)];
            for (int m = 0; m < 4; ++m) {
                // An empty string would mean a division by zero here; position 0 is still valid
                // for an insert.
                size_t at = input.empty() ? 0 : random() % input.size();
                switch (random() % 3) {
                case 0:
                    input.insert(input.begin() + at, char(random()));
                    break;
                case 1:
                    if (!input.empty())
                        input.erase(input.begin() + at);
                    break;
                // Overwrites with characters that matter to the parsers. The literal has 15
                // characters counting the written zero at index 14, so % 15 can pick that one too.
                default:
                    if (!input.empty())
                        input[at] = " \n-+0123456789\0"[random() % 15];
                }
            }
        }
        fuzzControlInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
}

TEST(ControlFolder, QueuedLinesAreTakenOnceAndCappedInSize) {
    TempFolder temp;
    const std::string folder = temp.file("a/b/control");
    // With nothing queued there is no value at all, which differs from an empty text.
    EXPECT_FALSE(takeControlText(folder));
    ASSERT_TRUE(appendControlLine(folder, "press 1"));
    ASSERT_TRUE(appendControlLine(folder, "press 2"));
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // Mode 0700 lets only the owner enter the folder and queue commands.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(takeControlText(folder).value_or(""), "press 1\npress 2\n");
    EXPECT_FALSE(takeControlText(folder));

    const std::string flood(kMaxCommandBytes * 2, 'x');
    ASSERT_TRUE(appendControlLine(folder, flood));
    // What goes past the cap is dropped, not kept for the next call, which finds nothing.
    EXPECT_EQ(takeControlText(folder).value_or("").size(), kMaxCommandBytes);
    EXPECT_FALSE(takeControlText(folder));
}

TEST(DriverSettings, ReadsIniValuesThePrivateProfileWay) {
    TempFolder temp;
    const std::string ini = temp.file("x.ini");
    // One text covers the rules: names match in any case, the first of two equal keys wins, blanks
    // around a value are trimmed unless quoted, and a header without its closing bracket still
    // ends the section, so Control is not found in VirtualScanner.
    writeText(ini, "; comment\n[Other]\nGlass=wrong\n[virtualscanner]\r\n  glass =  a b.png \r\n"
                   "Glass=second\nQuoted=\"  spaced \"\nEmpty=\n[Broken\nControl=c\n");
    EXPECT_EQ(readIniValue(ini, "VirtualScanner", "Glass").value_or("?"), "a b.png");
    EXPECT_EQ(readIniValue(ini, "VirtualScanner", "Quoted").value_or("?"), "  spaced ");
    // An empty value is still a value: it gives "" and not the "?" of a missing key.
    EXPECT_EQ(readIniValue(ini, "VirtualScanner", "Empty").value_or("?"), "");
    EXPECT_FALSE(readIniValue(ini, "VirtualScanner", "Control"));
    EXPECT_FALSE(readIniValue(ini, "Missing", "Glass"));
    EXPECT_FALSE(readIniValue(temp.file("none.ini"), "VirtualScanner", "Glass"));
    EXPECT_EQ(resolveBeside("/etc/x", "a.png"), "/etc/x/a.png");
    EXPECT_EQ(resolveBeside("/etc/x", "/abs.png"), "/abs.png");
    EXPECT_EQ(parseLong(std::string("12"), 5), 12);
    // Trailing characters make the whole number invalid, so the default 5 comes back and not 12.
    EXPECT_EQ(parseLong(std::string("12x"), 5), 5);
    EXPECT_EQ(parseLong(std::nullopt, 5), 5);
}

} // namespace
} // namespace pm::scanner::test
