// The Email job with document output, through the desktop's own mail hand-off: the real
// xdg-email, with a recording mail program set as the user's mailto: handler (a desktop entry
// in the user's data folder and mimeapps.list). The PDF and TIFF writers produce the files,
// and the mail program is asked for a message with exactly those files attached.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "delivery/handoff/image_handoffs.h"
#include "delivery/jobs/install.h"
#include "platform/ui/controls.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_state.h"
#include "window_harness.h"

using namespace pm;
using namespace pm::scanrun;
using namespace pm::ui;
using namespace pm::windowtest;
namespace uit = pm::ui::testing;
namespace fs = std::filesystem;

namespace {

// One test drives the main window through three Email deliveries and compares the link the mail
// program received with the files written to disk. Before the window opens, the desktop is set up
// so that a mailto: link ends in a shell script that appends it to a log. For each case two pages
// are scanned and delivered, and the log is polled until its line count matches the messages sent.
// MailLinks reads that log, Attachments turns the newest link back into paths, and these must
// equal the names built from kHostile.
constexpr const char* kHostile = "a b'$(touch x)";

// The links the mail program was opened with, one per message.
std::vector<std::string> MailLinks(const fs::path& log) {
    // A log that does not exist yet gives an empty list, so the test can poll this before the
    // first message has arrived.
    std::vector<std::string> links;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        links.push_back(line);
    return links;
}

// Turns each %XX into one byte: in "a%20b" the digits "20" give 32, a blank, and the index then
// skips to the b. A % with fewer than two characters after it is copied as it stands, while two
// characters that are not hex digits make std::stoi throw.
std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The attach= files of a mailto: link, in order.
std::vector<std::string> Attachments(const std::string& link) {
    std::vector<std::string> files;
    const size_t query = link.find('?');
    // Without a '?' the scan starts at the end of the link, so the loop does not run and the list
    // stays empty.
    size_t at = query == std::string::npos ? link.size() : query + 1;
    while (at < link.size()) {
        // The last field has no '&' after it; find then returns npos, which the minimum turns into
        // the link's length. In "mailto:?attach=a&attach=b" the fields run from 8 to 16 and from
        // 17 to 25, and the next start, 26, ends the loop.
        const size_t end = std::min(link.find('&', at), link.size());
        const std::string field = link.substr(at, end - at);
        // The link is split before it is decoded, so an encoded & inside a file name does not cut
        // the name in two.
        if (field.rfind("attach=", 0) == 0)
            files.push_back(PercentDecoded(field.substr(7)));
        at = end + 1;
    }
    return files;
}

} // namespace

TEST(HandOffs, EmailSendsTheWrittenDocumentsThroughTheDesktopsMailProgram) {
    if (!fs::exists("/usr/bin/xdg-email") || !fs::exists("/usr/bin/xdg-mime"))
        GTEST_SKIP() << "xdg-utils is not installed";
    WindowRun run("maildocs");
    const fs::path out = run.home / "Mail out";
    const fs::path log = run.folder / "mail.log";
    fs::create_directories(out);
    // The mail program: records the link it is given, one line per message.
    std::ofstream(run.binFolder / "recordingmail")
        << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
    fs::permissions(run.binFolder / "recordingmail", fs::perms::owner_all);
    const fs::path data = run.home / "data";
    fs::create_directories(data / "applications");
    // Exec gives no folder, so the script is found through PATH, which beforeOpen starts with
    // binFolder.
    std::ofstream(data / "applications" / "recordingmail.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recording Mail\nExec=recordingmail %u\n"
           "MimeType=x-scheme-handler/mailto;\n";
    fs::create_directories(run.home / ".config");
    std::ofstream(run.home / ".config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/mailto=recordingmail.desktop\n";

    run.beforeOpen = [&] {
        // A plain desktop with a display: xdg-email hands the link to the mailto: handler.
        ::setenv("PATH", (run.binFolder.string() + ":/usr/bin:/bin").c_str(), 1);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("DISPLAY", ":pagemint-test", 1);
        // These variables can steer the xdg tools to one desktop's own mail or browser command,
        // which would pass by the mimeapps.list entry written above.
        for (const char* name :
             {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
              "GNOME_DESKTOP_SESSION_ID", "MAILER", "BROWSER", "DBUS_SESSION_BUS_ADDRESS"})
            ::unsetenv(name);
        delivery::InstallDeliveries();
        delivery::InstallHandOffs();
    };
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        Hwnd jobs = d.item(kJobList);
        const int email = listFindData(jobs, static_cast<uint32_t>(JobType::Email));
        ASSERT_GE(email, 0) << "the Email job is offered once a mailto: handler is set";
        ASSERT_TRUE(uit::selectItem(jobs, email));
        ASSERT_TRUE(d.waitFor([&] { return d.panel(5) && isWindowShown(d.panel(5)); }));

        // The cases share one output folder, so their order matters: 01.PDF from the first case is
        // still there, and the second continues with 02 and 03. The TIFF case has another
        // extension and starts again at 01.
        struct Case {
            const char* what;
            uint32_t outputType, allInOne;
            std::vector<std::string> files;
        } cases[] = {
            {"PDF, all pages in one", 5, 1, {"01.PDF"}},
            {"PDF, one per page", 5, 0, {"02.PDF", "03.PDF"}},
            {"TIFF, all pages in one", 3, 1, {"01.tif"}},
        };
        size_t messages = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            JobSettings& job = *TheJobInfo().job(5);
            CopyText(job.filePath, out.string() + "/");
            CopyText(job.preFix, kHostile);
            job.pad = 2;
            job.outPutType = c.outputType;
            job.allPageToOne = c.allInOne;
            job.color.resolution = 100; // small pages: the machine is shared
            // The prefix goes into the job settings and into the panel's field, so the two agree
            // at delivery.
            setItemText(d.panel(5), kPanelPrefix, kHostile);
            for (int page = 0; page < 2; ++page) {
                ASSERT_TRUE(d.waitIdle());
                // The counter is read before the scan is asked for; read afterwards, a quick scan
                // could already be counted and the wait would not end.
                const int saved = SavedPageCounter;
                d.command(kScanColor);
                ASSERT_TRUE(
                    d.waitFor([&] { return !ScanBusy && SavedPageCounter == saved + 1; }, 90000));
            }
            ASSERT_TRUE(d.waitIdle());
            d.command(kDeliverButton);
            ++messages;
            // The link is logged by a separate program, so the test waits for the line count
            // instead of reading the log at once.
            ASSERT_TRUE(d.waitFor([&] { return MailLinks(log).size() == messages; }, 60000));
            EXPECT_EQ(TheJobInfo().outputCount, 0);
            std::vector<std::string> expected;
            for (const std::string& tail : c.files)
                expected.push_back((out / (kHostile + tail)).string());
            const std::string link = MailLinks(log).back();
            EXPECT_EQ(link.rfind("mailto:", 0), 0u) << link;
            // Comparing whole lists also checks the number and the order of the attachments.
            EXPECT_EQ(Attachments(link), expected) << link;
            for (const std::string& file : expected) {
                struct stat st {};
                EXPECT_TRUE(::stat(file.c_str(), &st) == 0 && st.st_size > 0) << file;
            }
        }
    });
    EXPECT_TRUE(ran);
    // If a shell had evaluated the $(touch x) in kHostile, a file named x would lie in that
    // shell's working folder. Three likely folders are checked.
    EXPECT_FALSE(fs::exists(run.folder / "x"));
    EXPECT_FALSE(fs::exists(run.home / "x"));
    EXPECT_FALSE(fs::exists(out / "x"));
}
