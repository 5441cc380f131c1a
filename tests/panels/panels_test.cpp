// The job panels inside the real main window: creation and fix-ups, the shared controls'
// rules, the folder browser, the COPY panel's controls and restoring each job's defaults.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "scanrun/window/main_window_panels.h"
#include "scanrun/window/main_window_state.h"
#include "settings/settings_root.h"
#include "window_harness.h"

using namespace pm;
using namespace pm::scanrun;
using namespace pm::ui;
using namespace pm::windowtest;
namespace uit = pm::ui::testing;
namespace fs = std::filesystem;

namespace {

// Control numbers on the COPY panel, looked up with getDlgItem; they have to agree with the
// panel's own numbers or the lookups below find nothing.
constexpr int kCopyNumber = 1164, kCopyScale = 1121, kCopyScaleText = 1057, kCopyFit = 1165;

// Opens a key that must already exist below the product key. A failed ASSERT leaves only this
// helper, so the caller goes on with its next write.
void WriteJobValue(const char* key, const char* name, uint32_t value) {
    reg::Key k = TheSettingsRoot().productKey().openSubKey(key, reg::Access::ReadWrite);
    ASSERT_TRUE(k) << key;
    k.writeDword(name, value);
}

// Selects the job in the main window's list as the user does; its panel is then shown.
Hwnd SelectJob(const WindowDriver& d, int job) {
    Hwnd list = d.item(kJobList);
    // Looks the job up by the number stored with the entry, not by position, because the list need
    // not offer every job and positions shift when one is absent.
    const int index = listFindData(list, static_cast<uint32_t>(job));
    EXPECT_GE(index, 0) << "job " << job << " not offered";
    uit::selectItem(list, index);
    // The panel may not exist until its job is selected, so the wait tests the handle before
    // asking whether it is shown. Callers assert on the returned handle.
    d.waitFor([&] { return d.panel(job) && isWindowShown(d.panel(job)); });
    return d.panel(job);
}

// 999 stands for an entry without data or no selection at all. No test expects that value, so the
// comparison fails instead of passing by chance as 0.
uint32_t SelectedData(Hwnd panel, int id) {
    Hwnd list = getDlgItem(panel, id);
    return listData(list, listSelection(list)).value_or(999);
}

// Goes through the simulated selection rather than setting the record, so the panel's own handling
// of a changed list is what gets tested.
void SelectData(Hwnd panel, int id, uint32_t value) {
    Hwnd list = getDlgItem(panel, id);
    uit::selectItem(list, listFindData(list, value));
}

} // namespace

TEST(JobPanels, EachPanelShowsItsJobWithTheFixUpsApplied) {
    WindowRun run("panels");
    // The values must be in the registry before the window opens, since the panels take their jobs
    // from what was stored.
    run.beforeOpen = [] {
        OfferEveryJob();
        // A PDF job left on an OCR engine this machine lacks, with its settings.
        WriteJobValue("PDF\\Default Job Info", "Target", 2);
        // Output 1 and orientation 5 do not fit target 0, which the missing engine's job falls
        // back to. That is why all three values are expected to be 0 further down.
        WriteJobValue("PDF\\Default Job Info", "OutPutType", 1);
        WriteJobValue("PDF\\Default Job Info", "Page Orientation", 5);
        WriteJobValue("File\\Default Job Info", "support pdf", 0);
    };
    // A failed ASSERT inside the script returns from the lambda only; the test function itself
    // goes on to the check of the result below.
    const bool ran = run.run([&](WindowDriver& d) {
        // The first preview locks the controls while it runs.
        ASSERT_TRUE(d.waitFirstPreview());
        for (int job = 0; job < kJobTypeCount; ++job) {
            Hwnd panel = SelectJob(d, job);
            ASSERT_TRUE(panel) << job;
            EXPECT_EQ(TheJobInfo().purpose, job);
            EXPECT_EQ(itemText(d.main(), kDescription), TheJobInfo().job(job)->description);
            // Panels of jobs not yet visited may have no window, so only those that exist are
            // checked for being hidden.
            for (int other = 0; other < kJobTypeCount; ++other) {
                if (other != job && d.panel(other)) {
                    EXPECT_FALSE(isWindowShown(d.panel(other))) << other << " beside " << job;
                }
            }
            if (job != 4) {
                EXPECT_EQ(listCount(getDlgItem(panel, kPanelAllInOne)), 2) << job;
            }
            // Five entries are the fixed orientations; targets capable of OCR add the automatic
            // one as a sixth.
            EXPECT_GE(listCount(getDlgItem(panel, kPanelOrientation)), 5) << job;
            // Deskewing waits for cropping.
            EXPECT_EQ(isWindowEnabled(getDlgItem(panel, kPanelDeskew)),
                      TheJobInfo().job(job)->autoCrop != 0);
        }
        const JobSettings& pdf = TheJobInfo().pdf;
        EXPECT_EQ(pdf.target, 0u);
        EXPECT_EQ(pdf.outPutType, 0u);
        EXPECT_EQ(pdf.pageOrientation, 0);
        EXPECT_EQ(SelectedData(d.panel(0), kPanelTarget), 0u);
        // The one entry is the format that target 0 offers, so the list was filled after the
        // target had been fixed up, not from the stored target 2.
        EXPECT_EQ(listCount(getDlgItem(d.panel(0), kPanelFormat)), 1);
        // Five formats instead of six, because "support pdf" was written as 0 for the File job
        // alone; the Email job keeps its sixth.
        EXPECT_EQ(listCount(getDlgItem(d.panel(2), kPanelFormat)), 5); // File without PDF
        EXPECT_EQ(listCount(getDlgItem(d.panel(5), kPanelFormat)), 6); // Email with PDF

        Hwnd sorell = d.panel(6);
        EXPECT_EQ(listCount(getDlgItem(sorell, kPanelTarget)), 1);
        EXPECT_EQ(listSelection(getDlgItem(sorell, kPanelTarget)), 0);
        for (int id : {kPanelFolder, kPanelBrowse, kPanelPrefix, kPanelDigits, kPanelFormat})
            EXPECT_FALSE(isWindowEnabled(getDlgItem(sorell, id))) << id;

        Hwnd copy = d.panel(4);
        for (int id : {kPanelFolder, kPanelBrowse, kPanelPrefix, kPanelDigits})
            EXPECT_FALSE(isWindowEnabled(getDlgItem(copy, id))) << id;
        // The slider has the same bounds as the default ones of the scale rule, and 100 on it
        // reads as 1.00 in the text.
        EXPECT_EQ(range(getDlgItem(copy, kCopyScale)), (Range{100, 400}));
        EXPECT_EQ(pos(getDlgItem(copy, kCopyScale)), 100);
        EXPECT_EQ(itemText(copy, kCopyScaleText), "1.00");
        EXPECT_EQ(itemText(copy, kCopyNumber), "1");
    });
    EXPECT_TRUE(ran);
}

TEST(JobPanels, SharedControlsKeepTheirRules) {
    WindowRun run("rules");
    const fs::path chosen = run.home / "Scans";
    // Has to exist before the browser step near the end, which expects this folder to be accepted
    // and the missing one refused.
    fs::create_directories(chosen);
    const bool ran = run.run([&](WindowDriver& d) {
        // The first preview locks the controls while it runs.
        ASSERT_TRUE(d.waitFirstPreview());
        Hwnd panel = SelectJob(d, 2);
        ASSERT_TRUE(panel);
        // A reference into the job info, so every check below sees what the last click did without
        // fetching the record again.
        JobSettings& file = TheJobInfo().file;

        // Cropping and deskewing (the installation crops).
        ASSERT_EQ(file.autoCrop, 1u);
        EXPECT_TRUE(isWindowEnabled(getDlgItem(panel, kPanelDeskew)));
        // Turning cropping off must also clear deskewing and disable its box, or a hidden setting
        // would stay in force.
        uit::click(getDlgItem(panel, kPanelCrop));
        EXPECT_EQ(file.autoCrop, 0u);
        EXPECT_EQ(file.autoDeskew, 0u);
        EXPECT_EQ(isDlgButtonChecked(panel, kPanelDeskew), BST_UNCHECKED);
        EXPECT_FALSE(isWindowEnabled(getDlgItem(panel, kPanelDeskew)));
        uit::click(getDlgItem(panel, kPanelCrop));
        EXPECT_EQ(file.autoCrop, 1u);
        EXPECT_TRUE(isWindowEnabled(getDlgItem(panel, kPanelDeskew)));
        // Turning cropping on again enables the box but leaves it unticked, so this one click
        // takes autoDeskew to 1.
        uit::click(getDlgItem(panel, kPanelDeskew));
        EXPECT_EQ(file.autoDeskew, 1u);
        // Each job's record and currentJob both hold the setting, and a change in the panel has to
        // reach the two of them.
        EXPECT_EQ(TheJobInfo().currentJob.autoDeskew, 1u);
        uit::click(getDlgItem(panel, kPanelCrop));
        EXPECT_EQ(file.autoDeskew, 0u);
        EXPECT_EQ(TheJobInfo().currentJob.autoDeskew, 0u);

        // The same orientation keeps the odd page; another one forgets it.
        file.lastScanIsOdd = 1;
        // Set in both copies, since a new orientation must clear the flag in each.
        TheJobInfo().currentJob.lastScanIsOdd = 1;
        SelectData(panel, kPanelOrientation, file.pageOrientation);
        EXPECT_EQ(file.lastScanIsOdd, 1u);
        SelectData(panel, kPanelOrientation, 3);
        EXPECT_EQ(file.pageOrientation, 3);
        EXPECT_EQ(file.lastScanIsOdd, 0u);
        EXPECT_EQ(TheJobInfo().currentJob.lastScanIsOdd, 0u);

        // The digits spin stays within 1 to 9.
        Hwnd spin = getDlgItem(panel, kPanelDigitsSpin);
        ASSERT_TRUE(spin);
        // Eight clicks reach 9 from any starting value, even from 1. The twelve downward clicks
        // then need eight to get from 9 to 1, and the other four must have no effect.
        for (int i = 0; i < 8; ++i)
            uit::clickUpDown(spin, true);
        EXPECT_EQ(file.pad, 9u);
        EXPECT_EQ(itemText(panel, kPanelDigits), "9");
        for (int i = 0; i < 12; ++i)
            uit::clickUpDown(spin, false);
        EXPECT_EQ(file.pad, 1u);
        EXPECT_EQ(itemText(panel, kPanelDigits), "1");

        // Formats: joined output and options only where the format has them.
        SelectData(panel, kPanelFormat, 3);
        EXPECT_TRUE(isWindowEnabled(getDlgItem(panel, kPanelAllInOne)));
        EXPECT_TRUE(isWindowEnabled(getDlgItem(panel, kPanelFormatOptions)));
        // Joined output has to be on before format 1 is chosen; otherwise the 0 expected after the
        // change would prove nothing.
        SelectData(panel, kPanelAllInOne, 1);
        EXPECT_EQ(file.allPageToOne, 1u);
        SelectData(panel, kPanelFormat, 1);
        EXPECT_EQ(file.outPutType, 1u);
        EXPECT_EQ(file.allPageToOne, 0u);
        EXPECT_FALSE(isWindowEnabled(getDlgItem(panel, kPanelAllInOne)));
        EXPECT_FALSE(isWindowEnabled(getDlgItem(panel, kPanelFormatOptions)));

        // The prefix box refuses the nine characters, pasting, and more than 50 characters.
        Hwnd prefix = getDlgItem(panel, kPanelPrefix);
        setItemText(panel, kPanelPrefix, "");
        // Resets the recorded boxes and beeps, so the two counted below come from ':' and '*'
        // alone. Typing "ab:c*" therefore leaves "abc" with one box and one beep for each refused
        // character.
        uit::clearRecords();
        uit::typeText(prefix, "ab:c*");
        EXPECT_EQ(windowText(prefix), "abc");
        EXPECT_STREQ(file.preFix, "abc");
        ASSERT_EQ(uit::messageBoxes().size(), 2u);
        EXPECT_EQ(uit::messageBoxes()[0].text, loadString(82));
        EXPECT_EQ(uit::messageBoxes()[0].owner, d.main());
        EXPECT_EQ(uit::beepCount(), 2);
        uit::paste(prefix, "xyz");
        EXPECT_EQ(windowText(prefix), "abc");
        // The box already holds "abc", so 47 of the 60 characters fit before the limit of 50.
        uit::typeText(prefix, std::string(60, 'p'));
        EXPECT_EQ(windowText(prefix).size(), 50u);

        // The browser accepts only a folder that takes a new file.
        uit::queueFolderAnswer({(run.home / "missing").string(), chosen.string()});
        uit::click(getDlgItem(panel, kPanelBrowse));
        const auto browsers = uit::folderBrowsers();
        ASSERT_EQ(browsers.size(), 1u);
        EXPECT_EQ(browsers[0].title, loadString(44));
        ASSERT_EQ(browsers[0].visited.size(), 2u);
        // The second part of each visited pair tells whether the browser accepted that folder.
        EXPECT_FALSE(browsers[0].visited[0].second);
        EXPECT_TRUE(browsers[0].visited[1].second);
        // The stored path and the shown one both get a closing slash that the browser's answer
        // does not have.
        EXPECT_EQ(std::string(file.filePath), chosen.string() + "/");
        EXPECT_EQ(itemText(panel, kPanelFolder), chosen.string() + "/");
        // Trying out whether the folder takes a new file must leave nothing behind in it.
        EXPECT_FALSE(fs::exists(chosen / "ggyy7788.1234"));
    });
    EXPECT_TRUE(ran);
}

TEST(JobPanels, APanelWhosePagesAreJpegSaysBlackAndWhiteGoesInGrey) {
    WindowRun run("grey-note");
    const bool ran = run.run([&](WindowDriver& d) {
        // The first preview locks the controls while it runs.
        ASSERT_TRUE(d.waitFirstPreview());
        auto noteShown = [&](int job) {
            return isWindowVisible(getDlgItem(d.panel(job), kPanelGreyNote));
        };
        // The PDF job keeps its pages as JPEG.
        ASSERT_TRUE(SelectJob(d, int(JobType::Pdf)));
        EXPECT_TRUE(noteShown(int(JobType::Pdf)));
        // The File job: JPEG says so, PNG and BMP hold black and white themselves.
        Hwnd file = SelectJob(d, int(JobType::File));
        ASSERT_TRUE(file);
        struct Case {
            uint32_t format;
            bool note;
        } cases[] = {{0, true}, {2, false}, {1, false}, {0, true}};
        // Format 0 comes first and last, so the note is seen to go and to return. The closing
        // layout check then runs with the note showing.
        for (const Case& c : cases) {
            SelectData(file, kPanelFormat, c.format);
            // Stops here if the format was not selected; the note would otherwise be judged for
            // whatever format was chosen before.
            ASSERT_EQ(SelectedData(file, kPanelFormat), c.format);
            EXPECT_EQ(noteShown(int(JobType::File)), c.note) << c.format;
        }
        EXPECT_TRUE(uit::layoutProblems(file).empty())
            << ::testing::PrintToString(uit::layoutProblems(file));
    });
    EXPECT_TRUE(ran);
}

TEST(JobPanels, CopyPanelKeepsFourDigitCopiesAndMovesTheScaleByItsRule) {
    WindowRun run("copy");
    run.beforeOpen = OfferEveryJob;
    const bool ran = run.run([&](WindowDriver& d) {
        // The first preview locks the controls while it runs.
        ASSERT_TRUE(d.waitFirstPreview());
        Hwnd panel = SelectJob(d, 4);
        ASSERT_TRUE(panel);
        Hwnd copies = getDlgItem(panel, kCopyNumber);
        setItemText(panel, kCopyNumber, "");
        // Typed one character at a time, so "1234" is in the field and remembered before the fifth
        // digit arrives, and is then put back.
        uit::typeText(copies, "12345");
        EXPECT_EQ(windowText(copies), "1234");
        setItemText(panel, kCopyNumber, "0");
        // The replacement of "0" by "1" need not be done when setItemText returns, so the test
        // waits for it.
        d.waitFor([&] { return windowText(copies) == "1"; }, 2000);
        EXPECT_EQ(windowText(copies), "1");
        setItemText(panel, kCopyNumber, "");
        // The typing above may have left records; from here on a beep can only come from the "x".
        uit::clearRecords();
        uit::typeText(copies, "7x");
        EXPECT_EQ(windowText(copies), "7");
        EXPECT_GE(uit::beepCount(), 1);

        // The installation fits the page to the paper, which holds the scale.
        Hwnd slider = getDlgItem(panel, kCopyScale);
        CopyJobRecord& copy = TheJobInfo().copy;
        // The click below toggles the box, so it frees the slider only if fitting is on to begin
        // with.
        ASSERT_EQ(copy.fitIn, 1u);
        EXPECT_FALSE(isWindowEnabled(slider));
        uit::click(getDlgItem(panel, kCopyFit));
        EXPECT_EQ(copy.fitIn, 0u);
        EXPECT_TRUE(isWindowEnabled(slider));

        // The scale starts at 100, so one page step of 25 gives 125.
        uit::scroll(slider, TB_PAGEDOWN);
        EXPECT_EQ(copy.scale, 125u);
        EXPECT_EQ(itemText(panel, kCopyScaleText), "1.25");
        uit::scroll(slider, TB_BOTTOM);
        // A line step at the upper end: the record and the slider must both stay at 400 instead of
        // going to 401.
        uit::scroll(slider, TB_LINEDOWN);
        EXPECT_EQ(copy.scale, 400u);
        EXPECT_EQ(pos(slider), 400);
        uit::scroll(slider, TB_THUMBTRACK, 110);
        EXPECT_EQ(copy.scale, 110u);
        // 110 less a page step of 25 would be 85, so the lower bound makes it 100.
        uit::scroll(slider, TB_PAGEUP);
        EXPECT_EQ(copy.scale, 100u);
        EXPECT_EQ(itemText(panel, kCopyScaleText), "1.00");

        uit::click(getDlgItem(panel, kCopyFit));
        EXPECT_EQ(copy.fitIn, 1u);
        EXPECT_FALSE(isWindowEnabled(slider));
    });
    EXPECT_TRUE(ran);
}

TEST(JobPanels, DefaultsButtonRestoresEachJob) {
    WindowRun run("defaults");
    run.beforeOpen = OfferEveryJob;
    const bool ran = run.run([&](WindowDriver& d) {
        // The first preview locks the controls while it runs.
        ASSERT_TRUE(d.waitFirstPreview());
        const std::string documents = (run.home / "Documents").string() + "/";
        for (int job = 0; job < kJobTypeCount; ++job) {
            Hwnd panel = SelectJob(d, job);
            ASSERT_TRUE(panel) << job;
            JobSettings& record = *TheJobInfo().job(job);
            // Every value set here differs from the default expected later, so a field the button
            // leaves alone shows up as a failure.
            record.autoCrop = record.autoDeskew = 1;
            record.pad = 7;
            record.pageOrientation = 2;
            record.outPutType = 2;
            // Takes the opposite of the installation's value, whichever that is, so restoring it
            // is always a visible change.
            record.allPageToOne = record.defaultAllPageToOne ? 0 : 1;
            CopyText(record.filePath, "/elsewhere/");
            if (job == 4) {
                TheJobInfo().copy.scale = 250;
                TheJobInfo().copy.copyNumber = 9;
                TheJobInfo().copy.fitIn = TheJobInfo().copy.center = 1;
            }
            // The record was changed directly, which does not touch the controls. Ticking the box
            // and emptying the description by hand makes sure that the button refreshes the window
            // as well as the record.
            checkDlgButton(panel, kPanelCrop, BST_CHECKED);
            setItemText(d.main(), kDescription, "");

            d.command(kDefaultsButton);

            EXPECT_EQ(record.autoCrop, 0u) << job;
            EXPECT_EQ(record.autoDeskew, 0u) << job;
            EXPECT_EQ(record.pageOrientation, 0) << job;
            EXPECT_EQ(isDlgButtonChecked(panel, kPanelCrop), BST_UNCHECKED) << job;
            EXPECT_EQ(SelectedData(panel, kPanelOrientation), 0u) << job;
            EXPECT_EQ(itemText(d.main(), kDescription), record.description) << job;
            // The defaults must reach currentJob too, not only the record of the selected job.
            EXPECT_EQ(TheJobInfo().currentJob.pageOrientation, 0) << job;
            if (job == 6)
                continue; // Sorell keeps no folder, format or digits
            EXPECT_EQ(record.pad, 4u) << job;
            EXPECT_EQ(std::string(record.filePath), documents) << job;
            if (job == 4) {
                EXPECT_EQ(TheJobInfo().copy.scale, 100u);
                EXPECT_EQ(TheJobInfo().copy.copyNumber, 1u);
                // The defaults turn fitting off, although the installation itself starts with it
                // on, as the copy test asserts.
                EXPECT_EQ(TheJobInfo().copy.fitIn, 0u);
                EXPECT_EQ(itemText(panel, kCopyScaleText), "1.00");
                EXPECT_EQ(itemText(panel, kCopyNumber), "1");
                EXPECT_EQ(record.allPageToOne, record.defaultAllPageToOne);
                // COPY leaves here, so its output type, digits and folder text are not compared.
                continue;
            }
            EXPECT_EQ(record.outPutType, 0u) << job;
            EXPECT_EQ(itemText(panel, kPanelDigits), "4") << job;
            EXPECT_EQ(itemText(panel, kPanelFolder), documents) << job;
            // PDF and OCR take the installation's joined output; the image jobs start on
            // JPEG, which joins nothing.
            const bool joins = job == 0 || job == 1;
            // Jobs 4 and 6 have left the loop body by now. For the image jobs the expected 0 holds
            // even where the installation's default is 1, because format 0 cannot join pages.
            EXPECT_EQ(record.allPageToOne, joins ? record.defaultAllPageToOne : 0u) << job;
        }
    });
    EXPECT_TRUE(ran);
}
