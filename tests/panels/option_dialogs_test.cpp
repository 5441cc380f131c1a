// The option dialogs of the job panels inside the real main window: the quality levels, the
// Readiris output options with the picture reduction, and the language dialogs of the OCR
// engines, each writing the job's record as it should; with a picture of each dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "panels/language_dialogs.h"
#include "panels/option_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "scanrun/window/main_window_state.h"
#include "settings/program_settings.h"
#include "window_harness.h"

using namespace pm;
using namespace pm::panels;
using namespace pm::scanrun;
using namespace pm::ui;
using namespace pm::windowtest;
namespace uit = pm::ui::testing;
namespace fs = std::filesystem;

namespace {

// These numbers are the item data of the rows in the job list, not row positions; SelectJob looks
// them up there, and the harness finds panels by them.
constexpr int kPdfJob = 0, kFileJob = 2, kEmailJob = 5;

const fs::path& ShotFolder() {
    static const fs::path folder = [] {
        fs::path f = fs::path(PM_BINARY_DIR) / "screenshots";
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

// The modal dialog above the main window that holds control `id`.
Hwnd TopDialogWith(int id) {
    // An empty handle means that no such dialog is running. When several match, the last one
    // listed wins. The main window is left out by name, so it cannot be mistaken for the dialog
    // being looked for.
    Hwnd found;
    for (Hwnd h : topLevelWindows())
        if (isDialog(h) && isModalLoopRunning(h) && h != TheMainWindow().hwnd() &&
            getDlgItem(h, id))
            found = h;
    return found;
}

// The row is found by its item data, so the order of the list does not matter. The panel is
// returned only after the wait for it to exist and be shown, because callers go straight to its
// controls.
Hwnd SelectJob(const WindowDriver& d, int job) {
    Hwnd list = d.item(kJobList);
    uit::selectItem(list, listFindData(list, static_cast<uint32_t>(job)));
    d.waitFor([&] { return d.panel(job) && isWindowShown(d.panel(job)); });
    return d.panel(job);
}

// Presses a button of a panel or dialog as the user does; a dialog it opens runs modally
// on the user-interface thread while the script goes on.
void Press(Hwnd window, int id) {
    // The message is posted, not sent: a sent one would return only after the handler, and so only
    // after the modal dialog it runs had ended, leaving the script unable to work that dialog.
    postMessage(window, WM_COMMAND, makeWParam(static_cast<uint32_t>(id), BN_CLICKED),
                toLParam(getDlgItem(window, id)));
}

// The dialog is recognised by `markId`, a control it must contain. Without a `shot` name neither
// the picture nor the layout check is made. On a timeout the handle is empty, so callers assert it
// before going on.
Hwnd OpenFrom(const WindowDriver& d, Hwnd window, int button, int markId, const char* shot) {
    Press(window, button);
    Hwnd dialog;
    // The assignment inside the condition keeps the handle from the poll that succeeded.
    EXPECT_TRUE(d.waitFor([&] { return static_cast<bool>(dialog = TopDialogWith(markId)); }))
        << "no dialog from " << button;
    if (dialog && shot) {
        EXPECT_TRUE(uit::saveScreenshot(dialog, (ShotFolder() / shot).string()));
        for (const auto& problem : uit::layoutProblems(dialog))
            ADD_FAILURE() << shot << ": " << problem;
    }
    return dialog;
}

// `id` is whichever button ends this dialog: OK, Cancel or a close button of its own. Waiting for
// the window to vanish matters because the values checked next are written while it closes.
void Close(const WindowDriver& d, Hwnd dialog, int id) {
    Press(dialog, id);
    EXPECT_TRUE(d.waitFor([&] { return !isWindow(dialog); }));
    sendMessage(d.main(), WM_NULL); // what follows the dialog has been done
}

std::string Text(Hwnd dialog, int id) {
    return itemText(dialog, id);
}

// Leaves every dialog a failed expectation left open, so the window can close.
struct CloseLeftOpen {
    const WindowDriver& d;
    ~CloseLeftOpen() {
        // Dialogs can be stacked, and one underneath may not react until the one above has gone,
        // so the list is gone through several times.
        for (int round = 0; round < 4; ++round)
            for (Hwnd h : topLevelWindows())
                if (isDialog(h) && isModalLoopRunning(h) && h != d.main()) {
                    // A dialog that has control 1267 is closed with that button, the others with
                    // Cancel. The result of the wait is ignored, since this is only clearing up.
                    Press(h, getDlgItem(h, 1267) ? 1267 : IDCANCEL);
                    d.waitFor([&] { return !isWindow(h); }, 5000);
                }
    }
};

} // namespace

TEST(OptionDialogs, QualityLevelsKeepWhatTheBarShows) {
    WindowRun run("options-quality");
    run.beforeOpen = OfferEveryJob;
    const bool ran = run.run([&](WindowDriver& d) {
        // Declared first so that its destructor also runs when an ASSERT below returns from the
        // lambda early with a dialog still open.
        CloseLeftOpen closer{d};
        ASSERT_TRUE(d.waitFirstPreview());
        JobInfo& info = TheJobInfo();

        // JPEG and TIFF follow the bar as it moves, so Cancel keeps the value.
        Hwnd file = SelectJob(d, kFileJob);
        Hwnd format = getDlgItem(file, kPanelFormat);
        // Formats are chosen by item data as well: 0 is JPEG here, 3 TIFF and 5 PDF.
        uit::selectItem(format, listFindData(format, 0));
        Hwnd dialog = OpenFrom(d, file, kPanelFormatOptions, kQualityBar, "option-jpeg.png");
        ASSERT_TRUE(dialog);
        Hwnd bar = getDlgItem(dialog, kQualityBar);
        EXPECT_EQ(range(bar), (Range{1, 10}));
        EXPECT_EQ(Text(dialog, kQualityText), std::to_string(info.file.jpegQuality));
        struct Step {
            uint32_t code;
            int thumb, expected;
        };
        // The steps build on each other. The bar goes to 1 and stays there on a further step up,
        // then moves to 2 and 3, jumps to 10 and stays there on a further step down, and finally
        // follows the thumb to 7. The thumb position counts only for TB_THUMBTRACK.
        for (const Step& s : {Step{TB_TOP, 0, 1}, Step{TB_LINEUP, 0, 1}, Step{TB_PAGEDOWN, 0, 2},
                              Step{TB_LINEDOWN, 0, 3}, Step{TB_BOTTOM, 0, 10},
                              Step{TB_LINEDOWN, 0, 10}, Step{TB_THUMBTRACK, 7, 7}}) {
            uit::scroll(bar, s.code, s.thumb);
            // Checked after every step with the dialog still open: the record must follow at once,
            // not on closing.
            EXPECT_EQ(info.file.jpegQuality, s.expected) << s.code;
            EXPECT_EQ(Text(dialog, kQualityText), std::to_string(s.expected)) << s.code;
        }
        EXPECT_EQ(info.currentJob.jpegQuality, 7); // the selected job's working copy too
        Close(d, dialog, IDCANCEL);
        EXPECT_EQ(info.file.jpegQuality, 7);

        uit::selectItem(format, listFindData(format, 3));
        dialog = OpenFrom(d, file, kPanelFormatOptions, kQualityBar, "option-tiff.png");
        ASSERT_TRUE(dialog);
        uit::scroll(getDlgItem(dialog, kQualityBar), TB_TOP);
        EXPECT_EQ(info.file.tifQuality, 1);
        Close(d, dialog, IDOK);

        // PDF quality works on a copy stored when the dialog closes, by Cancel too.
        Hwnd email = SelectJob(d, kEmailJob);
        format = getDlgItem(email, kPanelFormat);
        uit::selectItem(format, listFindData(format, 5));
        // Remembered so that the check during the dialog can show the record untouched, before
        // Cancel writes the 1 chosen on the bar.
        const uint16_t pdfBefore = info.email.pdfQuality;
        dialog = OpenFrom(d, email, kPanelFormatOptions, kQualityBar, "option-pdf.png");
        ASSERT_TRUE(dialog);
        uit::scroll(getDlgItem(dialog, kQualityBar), TB_TOP);
        EXPECT_EQ(info.email.pdfQuality, pdfBefore);
        Close(d, dialog, IDCANCEL);
        EXPECT_EQ(info.email.pdfQuality, 1);

        // The Han engine's PDF quality is run-wide.
        Hwnd pdf = SelectJob(d, kPdfJob);
        // The engine is set both in the job's record and in the working copy of the selected job,
        // which are separate objects. Target 4 is the Han engine, whose quality is kept outside
        // the job in hanPdfq.
        info.pdf.target = info.currentJob.target = 4;
        dialog = OpenFrom(d, pdf, kPanelFormatOptions, kQualityBar, "option-han-pdf.png");
        ASSERT_TRUE(dialog);
        uit::scroll(getDlgItem(dialog, kQualityBar), TB_BOTTOM);
        EXPECT_EQ(info.hanPdfq, 10u);
        Close(d, dialog, IDOK);
        info.pdf.target = info.currentJob.target = 0;
    });
    EXPECT_TRUE(ran);
}

TEST(OptionDialogs, ReadirisOutputOptionsAndPictureReduction) {
    WindowRun run("options-readiris");
    const bool ran = run.run([&](WindowDriver& d) {
        CloseLeftOpen closer{d};
        ASSERT_TRUE(d.waitFirstPreview());
        JobInfo& info = TheJobInfo();
        Hwnd pdf = SelectJob(d, kPdfJob);
        JobSettings& job = info.pdf;
        job.target = info.currentJob.target = 1;
        // The starting values are picked to show rules of the dialog: output type 0 leaves the
        // merge box disabled and unticked although 1 is stored, and without graphics the reduction
        // button is disabled.
        job.outPutType = 0;
        job.mergeParagraphs = 1;
        job.includeGraphics = 0;
        job.purpose = 2;
        job.reduceDpi = 200;
        job.retainOrReduce = 0;
        job.blackAndWhite = 1;
        job.readirisExtra = 4;

        Hwnd options =
            OpenFrom(d, pdf, kPanelFormatOptions, kOutputDefaults, "option-readiris.png");
        ASSERT_TRUE(options);
        EXPECT_FALSE(isWindowEnabled(getDlgItem(options, kMergeParagraphs)));
        EXPECT_EQ(isDlgButtonChecked(options, kMergeParagraphs), BST_UNCHECKED);
        EXPECT_EQ(isDlgButtonChecked(options, kPurposeMail), BST_CHECKED);
        EXPECT_FALSE(isWindowEnabled(getDlgItem(options, kReductionButton)));
        // Ticking the graphics box is what enables the reduction button, so this must come before
        // the picture dialog can be opened.
        uit::click(getDlgItem(options, kIncludeGraphics));
        EXPECT_TRUE(isWindowEnabled(getDlgItem(options, kReductionButton)));
        // Moves the purpose away from the stored mail setting, so that the later change to "open"
        // can only come from the defaults button.
        uit::click(getDlgItem(options, kPurposeSave));

        // The picture reduction: black and white is never offered; a resolution outside 50 to
        // 300 gives back the one stored when the dialog opened.
        Hwnd reduce =
            OpenFrom(d, options, kReductionButton, kReductionClose, "option-pictures.png");
        ASSERT_TRUE(reduce);
        EXPECT_FALSE(isWindowEnabled(getDlgItem(reduce, kReduceBlackAndWhite)));
        EXPECT_FALSE(isWindowEnabled(getDlgItem(reduce, kExtraBar))); // stored black and white
        EXPECT_EQ(isDlgButtonChecked(reduce, kReduceResolution), BST_CHECKED);
        EXPECT_EQ(Text(reduce, kReduceDpiText), "200");
        Hwnd dpi = getDlgItem(reduce, kReduceDpiText);
        struct Typed {
            const char *typed, *shown;
        };
        // Each entry starts from the text the one before left. "0" becomes 150, "12a" loses its
        // letter, and "12345" ends as the 12 already there. Empty text and 40 may stand while
        // typing, because the lower limit of 50 is applied only on closing.
        for (const Typed& t : {Typed{"0", "150"}, Typed{"12a", "12"}, Typed{"12345", "12"},
                               Typed{"", ""}, Typed{"40", "40"}}) {
            setWindowText(dpi, t.typed);
            // Waits for the dialog to answer before its text is read back.
            sendMessage(reduce, WM_NULL);
            EXPECT_EQ(windowText(dpi), t.shown) << t.typed;
        }
        // Keeping the resolution puts 150 in the box and disables it; choosing reduction again
        // makes it editable for the next entry.
        uit::click(getDlgItem(reduce, kRetainResolution));
        EXPECT_EQ(Text(reduce, kReduceDpiText), "150");
        EXPECT_FALSE(isWindowEnabled(dpi));
        uit::click(getDlgItem(reduce, kReduceResolution));
        setWindowText(dpi, "40");
        Press(reduce, IDOK); // the standard OK does nothing here
        sendMessage(reduce, WM_NULL);
        EXPECT_TRUE(isWindow(reduce));
        Close(d, reduce, kReductionClose);
        // The 40 left in the box is below 50, so the 200 from the opening of the dialog comes
        // back, not the 150 shown in between.
        EXPECT_EQ(job.reduceDpi, 200);
        EXPECT_EQ(job.retainOrReduce, 0);
        // Black and white was stored as 1 but cannot be chosen in this dialog, so closing it
        // clears the setting.
        EXPECT_EQ(job.blackAndWhite, 0);

        // Defaults, then Cancel stores what the dialog shows.
        uit::click(getDlgItem(options, kOutputDefaults));
        EXPECT_EQ(isDlgButtonChecked(options, kPurposeOpen), BST_CHECKED);
        EXPECT_EQ(isDlgButtonChecked(options, kPageDeskew), BST_CHECKED);
        EXPECT_EQ(isDlgButtonChecked(options, kBookMark), BST_CHECKED);
        // Cancel stores here just as OK would. The purpose therefore becomes 0, and the graphics
        // box ticked earlier is stored as 0 because the defaults cleared it.
        Close(d, options, IDCANCEL);
        EXPECT_EQ(job.purpose, 0);
        EXPECT_EQ(job.mergeParagraphs, 0);
        EXPECT_EQ(job.pageDeskew, 1);
        EXPECT_EQ(job.bookMark, 1);
        EXPECT_EQ(job.includeGraphics, 0);
        EXPECT_EQ(TheProgramSettings().readirisLanguage, 1u); // Language.ini's "Default" + 1
        job.target = info.currentJob.target = 0;
    });
    EXPECT_TRUE(ran);
}

TEST(OptionDialogs, LanguageListsOfTheEngines) {
    WindowRun run("options-languages");
    // A language table whose first row offers six second languages.
    fs::remove(run.folder / "Language.ini");
    // A row holds a name, a language identifier, the number of second languages and then their row
    // numbers, counted from 1. English lists six, rows 2 to 7, and Danish none. The temporary
    // stream closes at the end of the statement, so the file is complete before the window opens.
    std::ofstream(run.folder / "Language.ini")
        << "[MainLanguage]\nNumber=7\nDefault=0\n1=English,1033,6,2,3,4,5,6,7\n"
           "2=German,1031,1,2\n3=French,1036,1,3\n4=Italian,1040,1,4\n5=Spanish,3082,1,5\n"
           "6=Dutch,1043,1,6\n7=Danish,1030,0\n";
    run.beforeOpen = [] {
        std::vector<std::string> names;
        // 181 names give indexes 0 to 180. The 178 stored further down is thus a real entry, and
        // its change to 36 comes from the rule for 175 and above, not from the end of the list.
        for (int i = 0; i < 181; ++i)
            names.push_back("Language " + std::to_string(i));
        // The lambda holds its own copy of the names, because it is called long after this
        // function has returned.
        SetAbbyyLanguageSource({[names] { return names; }, [] { return true; }});
    };
    const bool ran = run.run([&](WindowDriver& d) {
        CloseLeftOpen closer{d};
        ASSERT_TRUE(d.waitFirstPreview());
        JobInfo& info = TheJobInfo();
        ProgramSettings& program = TheProgramSettings();
        Hwnd pdf = SelectJob(d, kPdfJob);

        // Readiris: the main list, the main row's second languages, at most four ticks.
        info.pdf.target = info.currentJob.target = 1;
        // One stored second language, row 3 of the table, which is French.
        program.readirisSecondLanguageCount = 1;
        program.secondLanguages[0] = 3;
        Hwnd dialog = OpenFrom(d, pdf, kPanelEngineOptions, kReadirisSecondLanguages,
                               "option-readiris-languages.png");
        ASSERT_TRUE(dialog);
        Hwnd main = getDlgItem(dialog, kReadirisMainLanguage);
        Hwnd second = getDlgItem(dialog, kReadirisSecondLanguages);
        EXPECT_EQ(listCount(main), 7);
        // The item data of the main list is the row number from 1, the same form in which the
        // setting is kept.
        EXPECT_EQ(listData(main, listSelection(main)), program.readirisLanguage);
        ASSERT_EQ(listCount(second), 6);
        EXPECT_EQ(listText(second, 0), "German");
        EXPECT_TRUE(listChecked(second, 1)); // French, stored
        // With French already ticked these three make four, the most allowed, and no message may
        // appear yet.
        for (int i : {2, 3, 4})
            uit::setItemChecked(second, i, true);
        // The harness keeps every message box so far, so the next one is recognised by the count
        // growing by one.
        const size_t boxes = uit::messageBoxes().size();
        uit::setItemChecked(second, 0, true); // a fifth, above the others
        ASSERT_EQ(uit::messageBoxes().size(), boxes + 1);
        EXPECT_EQ(uit::messageBoxes().back().text, loadString(103));
        // Index 4 is Dutch. The newly ticked German stays, so the limit removes the tick furthest
        // down the list and not the latest one.
        EXPECT_FALSE(listChecked(second, 4)); // the lowest of the five lost its tick
        EXPECT_TRUE(listChecked(second, 0));
        // Numeric recognition disables both lists but does not discard their ticks, as the stored
        // values below show.
        uit::click(getDlgItem(dialog, kReadirisNumeric));
        EXPECT_FALSE(isWindowEnabled(main));
        EXPECT_FALSE(isWindowEnabled(second));
        Close(d, dialog, IDOK);
        // Index i of the second list is row i + 2 here. The ticks left at 0 to 3 are therefore
        // stored as rows 2 to 5, German to Spanish.
        EXPECT_EQ(program.readirisSecondLanguageCount, 4u);
        EXPECT_EQ(program.secondLanguages[0], 2);
        EXPECT_EQ(program.secondLanguages[3], 5);
        EXPECT_EQ(info.pdf.numeric, 1);

        // A main language whose row lists none of the stored ones leaves nothing ticked.
        dialog = OpenFrom(d, pdf, kPanelEngineOptions, kReadirisSecondLanguages, nullptr);
        ASSERT_TRUE(dialog);
        // The box opens ticked from the stored 1; this click clears it so that the lists can be
        // used again.
        uit::click(getDlgItem(dialog, kReadirisNumeric));
        // The earlier handles belonged to the closed dialog, so the list is fetched anew.
        main = getDlgItem(dialog, kReadirisMainLanguage);
        uit::selectItem(main, 6); // Danish lists no second language
        // Index 6 is row 7. The main language is written on selection, while the second languages
        // are stored only when the dialog closes, with Cancel too.
        EXPECT_EQ(program.readirisLanguage, 7u);
        EXPECT_EQ(listCount(getDlgItem(dialog, kReadirisSecondLanguages)), 0);
        Close(d, dialog, IDCANCEL);
        EXPECT_EQ(program.readirisSecondLanguageCount, 0u);
        EXPECT_EQ(info.pdf.numeric, 0);

        // The Han engine: four strings, set at once, and its default.
        info.pdf.target = info.currentJob.target = 4;
        dialog = OpenFrom(d, pdf, kPanelEngineOptions, kLanguageDefault, "option-han-language.png");
        ASSERT_TRUE(dialog);
        Hwnd list = getDlgItem(dialog, kLanguageList);
        ASSERT_EQ(listCount(list), 4);
        // The choice is stored as the row is selected. The names are consecutive strings starting
        // at 167, so index 2 shows string 169, and the default below is found by the same sum.
        uit::selectItem(list, 2);
        EXPECT_EQ(info.hanOcrLanguage, 2u);
        EXPECT_EQ(Text(dialog, kLanguageChosen), loadString(169));
        uit::click(getDlgItem(dialog, kLanguageDefault));
        EXPECT_EQ(info.hanOcrLanguage, program.hanDefaultLanguage);
        EXPECT_EQ(Text(dialog, kLanguageChosen), loadString(167 + program.hanDefaultLanguage));
        Close(d, dialog, kLanguageClose);

        // ABBYY: the list from the engine's source; Sprint Plus turns 175 and more into 36.
        info.pdf.target = info.currentJob.target = 2;
        // A number above the limit, stored before the dialog opens; opening it is enough to change
        // the setting to 36, with nothing selected.
        info.abbyyOcrLanguage = 178;
        dialog =
            OpenFrom(d, pdf, kPanelEngineOptions, kLanguageDefault, "option-abbyy-language.png");
        ASSERT_TRUE(dialog);
        list = getDlgItem(dialog, kLanguageList);
        EXPECT_EQ(listCount(list), 181);
        EXPECT_EQ(info.abbyyOcrLanguage, 36u);
        EXPECT_EQ(Text(dialog, kLanguageChosen), "Language 36");
        uit::selectItem(list, 10);
        // Selecting a row writes the setting directly, before any button is pressed.
        EXPECT_EQ(info.abbyyOcrLanguage, 10u);
        Close(d, dialog, IDCANCEL);
        info.pdf.target = info.currentJob.target = 0;
    });
    EXPECT_TRUE(ran);
}

TEST(OptionDialogs, AnEnginesOwnLanguagesGoToTheJob) {
    WindowRun run("options-engine-languages");
    run.beforeOpen = [] {
        EngineLanguageSource source;
        source.offered = [] {
            return std::vector<EngineLanguage>{
                {"English", "eng"}, {"German", "deu"}, {"French", "fra"}, {"Dutch", "nld"}};
        };
        source.chosen = [](const JobSettings& j) {
            // The main language comes first, then the others. This source does not take the stored
            // text apart: any non-empty text yields German as the main language.
            return std::vector<std::string>{j.tesseractLanguage[0] ? "deu" : "", "fra"};
        };
        source.store = [](JobSettings& j, const std::vector<std::string>& codes) {
            // Joins the codes with "+" in the order given, with none in front of the first: deu,
            // fra and nld become "deu+fra+nld".
            std::string joined;
            for (const std::string& c : codes)
                joined += (joined.empty() ? "" : "+") + c;
            CopyText(j.tesseractLanguage, joined);
        };
        // Read from the source already registered, so it has to happen before the next line
        // replaces that one. The caption is checked later in the title of the dialog.
        source.captionId = FindEngineLanguageSource(kTesseractTarget)->captionId;
        SetEngineLanguageSource(kTesseractTarget, source);
    };
    const bool ran = run.run([&](WindowDriver& d) {
        CloseLeftOpen closer{d};
        ASSERT_TRUE(d.waitFirstPreview());
        JobInfo& info = TheJobInfo();
        Hwnd pdf = SelectJob(d, kPdfJob);
        info.pdf.target = info.currentJob.target = kTesseractTarget;
        // Any text here would make the source above report German; the full form matches what
        // store writes.
        CopyText(info.pdf.tesseractLanguage, "deu+fra");
        // This engine uses the same dialog as Readiris, so the control that identifies it is the
        // Readiris list.
        Hwnd dialog = OpenFrom(d, pdf, kPanelEngineOptions, kReadirisSecondLanguages, nullptr);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(windowText(dialog), "Tesseract languages"); // not the borrowed dialog's
        Hwnd main = getDlgItem(dialog, kReadirisMainLanguage);
        Hwnd others = getDlgItem(dialog, kReadirisSecondLanguages);
        EXPECT_EQ(listText(main, listSelection(main)), "German");
        // German is left out as the main language, which moves the rest up: English is 0, French 1
        // and Dutch 2.
        ASSERT_EQ(listCount(others), 3);      // every language but the main one
        EXPECT_TRUE(listChecked(others, 1));  // French
        uit::setItemChecked(others, 2, true); // Dutch
        Close(d, dialog, IDOK);
        // The main language is stored first and the ticked ones follow in list order, whichever
        // was ticked last.
        EXPECT_STREQ(info.pdf.tesseractLanguage, "deu+fra+nld");
        info.pdf.target = info.currentJob.target = 0;
    });
    EXPECT_TRUE(ran);
}
