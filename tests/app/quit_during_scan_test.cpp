// Quitting while the scanner works: during the first preview, during a page scan and during
// the page's detection, at random moments, by a second start with "/q" or by the
// installation's instance message. The program ends with code 0 each time (shut-down stops
// the scan and waits for its thread before it unloads a library), and every page that was
// listed is still in its file. PAGEMINT_QUIT_ROUNDS sets the rounds per phase
// (scripts/quit-rounds.sh runs 50).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <random>

#include "platform/core/instance.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"
#include "scanrun/state/page_list.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_state.h"
#include "shell/startup.h"
#include "window_harness.h"

using namespace pm;
using namespace pm::scanrun;
using namespace pm::ui;
using namespace pm::windowtest;

namespace {

constexpr int kStringDetectingPage = 133;

int Rounds() {
    const char* text = std::getenv("PAGEMINT_QUIT_ROUNDS");
    const int rounds = text ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 4;
}

enum class Phase { Preview, PageScan, Detection };

void Quit(const ProgramDriver& d, bool bySecondStart) {
    if (bySecondStart) {
        d.quitFromSecondStart();
    } else {
        instance::broadcast(shell::TheShellState().instanceMessageName, {0xC000, 0, 1});
    }
}

// One program run, quit at a random moment of `phase` (the child says whether the scanner
// was still at work).
void QuitOnce(Phase phase, int round, std::mt19937& random) {
    WindowRun run("quit-" + std::to_string(static_cast<int>(phase)) + "-" + std::to_string(round));
    std::vector<std::string> listed;
    run.afterClose = [&] {
        for (const std::string& page : PageFiles(TheJobInfo())) {
            struct stat st {};
            EXPECT_TRUE(::stat(page.c_str(), &st) == 0 && st.st_size > 0) << page;
        }
        for (const std::string& page : listed) {
            struct stat st {};
            EXPECT_EQ(::stat(page.c_str(), &st), 0) << page;
        }
    };
    const bool bySecondStart = round % 2 == 0;
    std::uniform_int_distribution<int> delay(0, phase == Phase::Detection ? 300 : 900);
    const int waitMs = delay(random);
    const bool ok = run.runProgram("/UI:Open", [&](ProgramDriver& d) {
        ASSERT_TRUE(d.waitFor([] { return TheMainWindow().open.load(); }, 60000));
        if (phase == Phase::Preview) {
            ASSERT_TRUE(d.waitFor([] { return ScanBusy.load(); }, 60000));
        } else {
            ASSERT_TRUE(d.waitFirstPreview());
            ASSERT_TRUE(d.scanPage(kScanColor));
            listed = PageFiles(TheJobInfo());
            d.command(kScanColor);
            if (phase == Phase::PageScan) {
                ASSERT_TRUE(d.waitFor([] { return ScanBusy.load(); }, 60000));
            } else {
                const std::string detecting = loadString(kStringDetectingPage);
                ASSERT_TRUE(d.waitFor(
                    [&] { return windowText(d.item(kStatusText)) == detecting || !ScanBusy; },
                    90000));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        const bool busy = ScanBusy;
        Quit(d, bySecondStart);
        std::printf("quit %d ms in, %s\n", waitMs, busy ? "while the scanner worked" : "after it");
    });
    EXPECT_TRUE(ok) << "phase " << static_cast<int>(phase) << " round " << round << " after "
                    << waitMs << " ms";
}

void QuitRounds(Phase phase) {
    std::random_device seed;
    const unsigned value = seed();
    std::mt19937 random(value);
    std::printf("seed %u\n", value);
    std::fflush(stdout);
    const int rounds = Rounds();
    for (int round = 0; round < rounds && !::testing::Test::HasFailure(); ++round)
        QuitOnce(phase, round, random);
}

} // namespace

TEST(QuitWhileScanning, DuringThePreview) {
    QuitRounds(Phase::Preview);
}

TEST(QuitWhileScanning, DuringAPageScan) {
    QuitRounds(Phase::PageScan);
}

TEST(QuitWhileScanning, DuringDetection) {
    QuitRounds(Phase::Detection);
}
