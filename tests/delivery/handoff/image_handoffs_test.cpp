// The Email and Scan jobs as a user runs them, with a hostile file-name prefix: the pages are
// written into the job's folder, then the stand-in xdg-email (Email) or the user's program
// (Scan) is started with each file as one plain argument; nothing in the name is run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "delivery/handoff/image_handoffs.h"
#include "delivery/jobs/install.h"
#include "platform/ui/controls.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_state.h"
#include "settings/settings_root.h"
#include "window_harness.h"

using namespace pm;
using namespace pm::scanrun;
using namespace pm::ui;
using namespace pm::windowtest;
namespace fs = std::filesystem;

namespace {

// The space would split an unquoted argument in two, the single quote would upset shell quoting,
// and a shell that expanded the name would run `touch x`. The tests therefore compare whole
// arguments and also check that no file named x has appeared.
constexpr const char* kHostile = "a b'$(touch x)";

// A stand-in that writes each argument on a line of its own, then "--" (one call per block).
void ArgumentRecorder(const fs::path& program, const fs::path& log) {
    // Quoting "$@" keeps an argument with spaces on one line. Both redirections append, so the
    // blocks of successive calls pile up in one log. The log's path stands in single quotes inside
    // the script and so must not contain one itself.
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '"
                           << log.string() << "'\necho -- >> '" << log.string() << "'\n";
    // The temporary stream above is closed at the end of its statement, so the script is complete
    // on disk before it becomes executable.
    fs::permissions(program, fs::perms::owner_all);
}

// Splits the log into one argument list per finished call. A missing log gives an empty result, so
// the tests can poll before the first call has been made.
std::vector<std::vector<std::string>> Calls(const fs::path& log) {
    std::vector<std::vector<std::string>> calls(1);
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line == "--")
            calls.emplace_back();
        else
            calls.back().push_back(line);
    }
    // Drops what follows the last "--": an empty list, or the arguments of a call still being
    // written. For example, the lines "a", "--", "b" yield only {"a"}, so a waiting test never
    // sees half a call.
    calls.pop_back();
    return calls;
}

// Sets the stored defaults of `job`, whose key must already exist because it is opened, not
// created. With Pad 2 and OutPutType 0 the tests expect the prefix followed by 01.jpg, 02.jpg and
// so on. A failed assertion leaves only this function; the caller carries on.
void WriteJob(const char* job, const std::string& folder) {
    reg::Key k = TheSettingsRoot().productKey().openSubKey(std::string(job) + "\\Default Job Info",
                                                           reg::Access::ReadWrite);
    ASSERT_TRUE(k) << job;
    k.writeString("PreFix", kHostile);
    k.writeString("File Path", folder + "/");
    k.writeDword("OutPutType", 0);
    k.writeDword("Pad", 2);
    k.writeDword("AutoCrop", 0);
    k.writeDword("AutoDeskew", 0);
}

// Finds the entry by the job number kept as its item data, not by its position in the list, then
// waits for that job's panel to be shown before handing it back.
Hwnd SelectJob(const WindowDriver& d, int job) {
    Hwnd list = d.item(kJobList);
    ui::testing::selectItem(list, listFindData(list, static_cast<uint32_t>(job)));
    d.waitFor([&] { return d.panel(job) && isWindowShown(d.panel(job)); });
    return d.panel(job);
}

} // namespace

TEST(HandOffs, EmailAttachesEachWrittenFileAsOneArgument) {
    WindowRun run("email");
    const fs::path out = run.home / "Mail out";
    fs::create_directories(out);
    ArgumentRecorder(run.binFolder / "xdg-email", run.folder / "mail.log");
    // Answers mailer.desktop whatever it is asked.
    std::ofstream(run.binFolder / "xdg-mime") << "#!/bin/sh\necho mailer.desktop\n";
    fs::permissions(run.binFolder / "xdg-mime", fs::perms::owner_all);
    run.beforeOpen = [&] {
        WriteJob("Email", out.string());
        delivery::InstallDeliveries();
        delivery::InstallHandOffs();
    };
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        ASSERT_TRUE(SelectJob(d, 5));
        ASSERT_TRUE(d.scanPage(kScanColor));
        ASSERT_TRUE(d.scanPage(kScanColor));
        d.command(kDeliverButton);
        ASSERT_TRUE(d.waitFor([&] { return !Calls(run.folder / "mail.log").empty(); }));
        EXPECT_EQ(TheJobInfo().outputCount, 0);
    });
    EXPECT_TRUE(ran);
    const std::string first = (out / (std::string(kHostile) + "01.jpg")).string();
    const std::string second = (out / (std::string(kHostile) + "02.jpg")).string();
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
    const auto calls = Calls(run.folder / "mail.log");
    // Two pages must give one call carrying both files, not one call per page.
    ASSERT_EQ(calls.size(), 1u);
    const std::vector<std::string>& args = calls[0];
    // Guards the iterator arithmetic below, which steps back four places from the end. Only those
    // last four arguments are compared; options ahead of them are left open.
    ASSERT_GE(args.size(), 4u);
    const std::vector<std::string> attachments(args.end() - 4, args.end());
    EXPECT_EQ(attachments, (std::vector<std::string>{"--attach", first, "--attach", second}));
    EXPECT_FALSE(fs::exists(run.folder / "x"));
    EXPECT_FALSE(fs::exists(run.home / "x"));
    EXPECT_FALSE(fs::exists(out / "x"));
}

namespace {

// Runs the Scan job over three pages with the user's program "viewer" in slot 0 (added from
// the desktop entry `entry` when one is given) and returns the recorded calls, one per page.
std::vector<std::vector<std::string>> ScanThreePages(WindowRun& run, const fs::path& out,
                                                     const fs::path& entry = {}) {
    fs::create_directories(out);
    ArgumentRecorder(run.binFolder / "viewer", run.folder / "viewer.log");
    // Captures `out` and `entry` by reference, which holds because run.run is called below, before
    // this function returns.
    run.beforeOpen = [&] {
        WriteJob("Scan", out.string());
        reg::Key scan = TheSettingsRoot().productKey().createSubKey("Scan");
        scan.writeString("APP0", "Viewer");
        scan.writeString("APP0exe", "viewer");
        scan.writeString("APP0Path", (run.binFolder / "viewer").string());
        // The value is left out altogether when there is no entry; the program is then expected to
        // get the file as its sole argument.
        if (!entry.empty())
            scan.writeString("APP0Entry", entry.string());
        TheSettingsRoot()
            .productKey()
            .openSubKey("Scan\\Default Job Info", reg::Access::ReadWrite)
            .writeDword("Target", 4);
        delivery::InstallDeliveries();
        delivery::InstallHandOffs();
    };
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        ASSERT_TRUE(SelectJob(d, 3));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(d.scanPage(kScanColor));
        d.command(kDeliverButton);
        // Waits for three finished blocks, one per page. The log is read again for the return
        // value, so the callers' size check also catches a further call logged by then.
        ASSERT_TRUE(d.waitFor([&] { return Calls(run.folder / "viewer.log").size() == 3; }));
        EXPECT_EQ(TheJobInfo().outputCount, 0);
    });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(fs::exists(run.folder / "x"));
    EXPECT_FALSE(fs::exists(out / "x"));
    return Calls(run.folder / "viewer.log");
}

// `page` counts from 1. The single literal zero matches Pad 2 only for pages 1 to 9.
std::string ScanOutput(const fs::path& out, int page) {
    return (out / (std::string(kHostile) + "0" + std::to_string(page) + ".jpg")).string();
}

} // namespace

TEST(HandOffs, ScanOpensEachFileInTheUsersProgramOnceAsOneArgument) {
    WindowRun run("scanapp");
    const fs::path out = run.home / "Scan out";
    const auto calls = ScanThreePages(run, out);
    ASSERT_EQ(calls.size(), 3u);
    // Comparing by index also requires the calls to be logged in page order.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i], std::vector<std::string>{ScanOutput(out, i + 1)});
        EXPECT_TRUE(fs::exists(ScanOutput(out, i + 1)));
    }
}

// A program added from its desktop entry runs the entry's command: its own arguments kept, the
// field codes expanded for each page.
TEST(HandOffs, ScanRunsTheDesktopEntrysCommandForEachFile) {
    WindowRun run("scanentry");
    const fs::path out = run.home / "Scan out";
    const fs::path entry = run.home / "data" / "applications" / "viewer.desktop";
    fs::create_directories(entry.parent_path());
    // For page 1, %f becomes the path ending in 01.jpg, %c the Name "Viewer", and %i the two
    // arguments "--icon" and "viewer-icon", so six arguments are expected after the program's
    // name.
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Viewer\nIcon=viewer-icon\n"
                            "Exec=viewer --page-view %f --title %c %i\n";
    const auto calls = ScanThreePages(run, out, entry);
    ASSERT_EQ(calls.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(calls[i],
                  (std::vector<std::string>{"--page-view", ScanOutput(out, i + 1), "--title",
                                            "Viewer", "--icon", "viewer-icon"}));
}

// Document output through the real PDF and TIFF writers: the user's program opens the one
// document of the run, or each page's document, one process per file.
TEST(HandOffs, ScanOpensTheWrittenDocumentsInTheUsersProgram) {
    WindowRun run("scandocs");
    const fs::path out = run.home / "Scan out";
    fs::create_directories(out);
    ArgumentRecorder(run.binFolder / "viewer", run.folder / "viewer.log");
    run.beforeOpen = [&] {
        WriteJob("Scan", out.string());
        reg::Key scan = TheSettingsRoot().productKey().createSubKey("Scan");
        scan.writeString("APP0", "Viewer");
        scan.writeString("APP0exe", "viewer");
        scan.writeString("APP0Path", (run.binFolder / "viewer").string());
        TheSettingsRoot()
            .productKey()
            .openSubKey("Scan\\Default Job Info", reg::Access::ReadWrite)
            .writeDword("Target", 4);
        delivery::InstallDeliveries();
        delivery::InstallHandOffs();
    };
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        Hwnd panel = SelectJob(d, 3);
        ASSERT_TRUE(panel);
        // The cases share one run and one folder, so their order matters: 01.PDF from the first
        // case makes the second start at 02, while the TIFF case begins at 01 again under its own
        // extension.
        struct Case {
            const char* what;
            uint32_t outputType, allInOne;
            std::vector<std::string> files; // one process each
        } cases[] = {
            {"PDF, all pages in one", 5, 1, {"01.PDF"}},
            {"PDF, one per page", 5, 0, {"02.PDF", "03.PDF"}},
            {"TIFF, all pages in one", 3, 1, {"01.tif"}},
        };
        // Running total over the cases, because the log is never cleared: 1, then 3, then 4.
        size_t calls = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Changes the live job record between runs; the stored defaults were read when the
            // window opened.
            JobSettings& job = *TheJobInfo().job(3);
            job.outPutType = c.outputType;
            job.allPageToOne = c.allInOne;
            job.color.resolution = 100; // small pages: the machine is shared
            setItemText(panel, kPanelPrefix, kHostile);
            for (int page = 0; page < 2; ++page) {
                ASSERT_TRUE(d.waitIdle());
                // Taken before the scan command, so the wait can tell this page's save from
                // earlier ones.
                const int saved = SavedPageCounter;
                d.command(kScanColor);
                ASSERT_TRUE(
                    d.waitFor([&] { return !ScanBusy && SavedPageCounter == saved + 1; }, 90000));
            }
            ASSERT_TRUE(d.waitIdle());
            d.command(kDeliverButton);
            calls += c.files.size();
            ASSERT_TRUE(
                d.waitFor([&] { return Calls(run.folder / "viewer.log").size() == calls; }, 60000));
            EXPECT_EQ(TheJobInfo().outputCount, 0);
            const auto recorded = Calls(run.folder / "viewer.log");
            for (size_t i = 0; i < c.files.size(); ++i) {
                const std::string file = (out / (kHostile + c.files[i])).string();
                // Skips the calls of earlier cases. In the second case `calls` is 3 and two files
                // are expected, so indexes 1 and 2 are compared.
                EXPECT_EQ(recorded[calls - c.files.size() + i], std::vector<std::string>{file});
                EXPECT_TRUE(fs::exists(file));
            }
        }
    });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(fs::exists(run.folder / "x"));
    EXPECT_FALSE(fs::exists(out / "x"));
}
