// The quality dialogs, the Readiris output options and the image-reduction dialog.
//
// A quality dialog edits one level from 1 to 10. Most change their field as the bar moves;
// the PDF quality dialog works on a copy that it stores when it closes, so for every one of
// them closing keeps what the bar shows. The Readiris dialogs likewise work on copies that
// either way of closing stores.
#include "panels/option_dialogs.h"

#include <algorithm>
#include <memory>
#include <string>

#include "panels/language_dialogs.h"
#include "panels/panel_common.h"
#include "panels/panel_rules.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/shell_dialogs.h"
#include "platform/ui/window.h"
#include "settings/program_settings.h"
#include "shell/startup.h"

namespace pm::panels {

using namespace pm::ui;

namespace {

// ---- quality levels -----------------------------------------------------------------------

struct Quality {
    // The two functions hide where the level is stored, so one dialog handler serves job fields
    // and job info alike.
    std::function<uint32_t()> get;
    std::function<void(uint32_t)> set;
    bool live = true; // the field follows the bar; otherwise it is stored at closing
    // The level the bar shows, kept from 1 to 10 by RunQualityDialog and MoveLevel.
    int value = 1;
};

void ShowLevel(Hwnd dialog, int barId, int textId, int value) {
    Hwnd bar = getDlgItem(dialog, barId);
    setRange(bar, 1, 10);
    setTickFrequency(bar, 1);
    setPageSize(bar, 1);
    setLineSize(bar, 1);
    // The position is set after the range, since a trackbar holds its position within the range it
    // has at that moment.
    setPos(bar, value);
    setItemInt(dialog, textId, value);
}

// Moves a 1-to-10 bar by the panels' scale rule; returns the new value.
int MoveLevel(Hwnd dialog, int barId, int textId, int value, uint32_t code, int thumb) {
    // The new level is worked out from the caller's value and the scroll code, not read from the
    // bar; the bar and the text are then set to match.
    const int moved = ApplyScaleRule(value, code, thumb, 1, 10, 1);
    setPos(getDlgItem(dialog, barId), moved);
    setItemInt(dialog, textId, moved);
    return moved;
}

intptr_t RunQualityDialog(uint32_t templateId, Hwnd owner, std::shared_ptr<Quality> q) {
    // A stored 0 is shown as 1 and a stored 75 as 10. The field itself is not corrected here: a
    // live one is written when the bar moves, the other kind on closing.
    q->value = std::clamp<int>(static_cast<int>(q->get()), 1, 10);
    return dialogBox(templateId, owner,
                     [q](Hwnd dialog, uint32_t message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                         switch (message) {
                         case WM_INITDIALOG:
                             ShowLevel(dialog, kQualityBar, kQualityText, q->value);
                             return 1;
                         case WM_HSCROLL:
                             // SB_ENDSCROLL only reports that scrolling has stopped and carries no
                             // new position, so it must not be handled as a move.
                             if (hwndFromParam(lParam) != getDlgItem(dialog, kQualityBar) ||
                                 loWord(wParam) == SB_ENDSCROLL)
                                 return 1;
                             q->value = MoveLevel(dialog, kQualityBar, kQualityText, q->value,
                                                  loWord(wParam), static_cast<int>(hiWord(wParam)));
                             // A live field already holds the level when the dialog closes, which
                             // is why closing writes only the other kind.
                             if (q->live)
                                 q->set(static_cast<uint32_t>(q->value));
                             return 1;
                         case WM_COMMAND:
                             if (loWord(wParam) == IDOK || loWord(wParam) == IDCANCEL) {
                                 if (!q->live)
                                     q->set(static_cast<uint32_t>(q->value));
                                 endDialog(dialog, loWord(wParam) == IDOK ? 1 : 0);
                             }
                             return 1;
                         default:
                             return 0;
                         }
                     });
}

// Both functions look the job up again through Record and EditJob, so no reference into the
// settings is held while the dialog is open. Levels stay between 1 and 10, so narrowing to 16 bits
// loses nothing.
std::shared_ptr<Quality> JobQuality(JobType job, uint16_t JobSettings::*field, bool live) {
    auto q = std::make_shared<Quality>();
    q->get = [job, field] { return uint32_t{Record(job).*field}; };
    q->set = [job, field](uint32_t v) {
        EditJob(job, [&](JobSettings& j) { j.*field = static_cast<uint16_t>(v); });
    };
    q->live = live;
    return q;
}

// ---- the Readiris dialogs -------------------------------------------------------------------

// The Readiris settings belong to the PDF or the OCR job, whichever is selected.
JobType ReadirisJob(JobType panelJob) {
    // This purpose is the selected job in the job info, not the purpose in JobSettings that the
    // output options edit. With 0 or 1 the selected job wins; with any other value, such as 3, the
    // panel's own job is used.
    const uint16_t purpose = TheJobInfo().purpose;
    return purpose == 0 || purpose == 1 ? static_cast<JobType>(purpose) : panelJob;
}

bool Checked(Hwnd dialog, int id) {
    return isDlgButtonChecked(dialog, id) == BST_CHECKED;
}

void Check(Hwnd dialog, int id, bool on) {
    checkDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}

struct Reduction {
    JobType job;
    // A retainOrReduce of 1 keeps the resolution and 0 reduces it to reduceDpi.
    uint16_t blackAndWhite = 0, retainOrReduce = 0, reduceDpi = 0, extra = 1;
    // The resolution stored when the dialog opened, to which CloseReduction returns if the text is
    // unusable.
    uint16_t previousDpi = 0;
};

// Runs on each change of the text and takes over up to three digits. The limits of 50 and 300 are
// not applied here, because typing 200 passes through 2 and 20; CloseReduction checks them.
void ReduceDpiChanged(Hwnd dialog, Reduction& r) {
    Hwnd edit = getDlgItem(dialog, kReduceDpiText);
    std::string text = windowText(edit);
    if (text.size() > 99)
        text.resize(99);
    if (text == "0") {
        // reduceDpi is not assigned in this branch. A single-line edit also reports text set by
        // the program, so the 150 arrives through a further call.
        setWindowText(edit, "150");
        return;
    }
    // An empty box keeps the last accepted value, so the user can clear it and type a new number.
    if (text.empty())
        return;
    const size_t bad = text.find_first_not_of("0123456789");
    if (bad != std::string::npos) {
        messageBeep();
        // Everything from the first wrong character on is dropped: "12a5" becomes "12". The caret
        // then goes to the end so that typing can continue.
        text.resize(bad);
        setWindowText(edit, text);
        setFocus(edit);
        setEditSelection(edit, static_cast<int>(text.size()), static_cast<int>(text.size()));
        return;
    }
    if (text.size() <= 3) {
        // The text holds one to three digits here, so stoi cannot throw and the result is at most
        // 999.
        r.reduceDpi = static_cast<uint16_t>(std::stoi(text));
        return;
    }
    // A fourth digit is refused by restoring the last accepted number: after 300, typing another 0
    // brings back "300".
    const std::string kept = std::to_string(r.reduceDpi);
    setWindowText(edit, kept);
    setEditSelection(edit, static_cast<int>(kept.size()), static_cast<int>(kept.size()));
}

void CloseReduction(Hwnd dialog, Reduction& r) {
    const std::optional<int> typed = itemInt(dialog, kReduceDpiText);
    // Both limits are included. With 200 stored at opening, a typed 300 is kept, while 450 or an
    // empty box falls back to 200.
    if (typed && *typed >= 50 && *typed <= 300) {
        r.reduceDpi = static_cast<uint16_t>(*typed);
    } else {
        r.reduceDpi = r.previousDpi;
        setItemInt(dialog, kReduceDpiText, r.reduceDpi);
    }
    EditJob(r.job, [&](JobSettings& j) {
        // RunImageReductionDialog sets this copy to 0, so closing clears the flag in the job.
        j.blackAndWhite = r.blackAndWhite;
        j.retainOrReduce = r.retainOrReduce;
        j.reduceDpi = r.reduceDpi;
        j.readirisExtra = r.extra;
    });
    // The result is 1 for cancel as well, because both ways of closing have stored the settings.
    endDialog(dialog, 1);
}

LRESULT ReductionProc(Hwnd dialog, uint32_t message, WPARAM wParam, LPARAM lParam, Reduction& r,
                      bool storedBlackAndWhite) {
    switch (message) {
    case WM_INITDIALOG:
        setWindowText(dialog, shell::ProductCaption());
        centreWindow(dialog, parentOf(dialog));
        Check(dialog, kReduceBlackAndWhite, false);
        enableItem(dialog, kReduceBlackAndWhite, false);
        checkRadioButton(dialog, kRetainResolution, kReduceResolution,
                         r.retainOrReduce ? kRetainResolution : kReduceResolution);
        if (r.retainOrReduce)
            setItemText(dialog, kReduceDpiText, "150");
        else
            setItemInt(dialog, kReduceDpiText, r.reduceDpi);
        enableItem(dialog, kReduceDpiText, r.retainOrReduce == 0);
        ShowLevel(dialog, kExtraBar, kExtraText, std::clamp<int>(r.extra, 1, 10));
        // The copy is clamped like the bar, so closing without moving the bar stores the level it
        // shows, for example 1 for a stored 0.
        r.extra = static_cast<uint16_t>(std::clamp<int>(r.extra, 1, 10));
        // storedBlackAndWhite is the job's flag from before the copy was cleared; r.blackAndWhite
        // is already 0 and could not decide this.
        if (storedBlackAndWhite)
            enableItem(dialog, kExtraBar, false);
        return 1;
    case WM_HSCROLL:
        if (hwndFromParam(lParam) == getDlgItem(dialog, kExtraBar) &&
            loWord(wParam) != SB_ENDSCROLL)
            r.extra =
                static_cast<uint16_t>(MoveLevel(dialog, kExtraBar, kExtraText, r.extra,
                                                loWord(wParam), static_cast<int>(hiWord(wParam))));
        return 1;
    case WM_COMMAND:
        switch (loWord(wParam)) {
        case kRetainResolution:
            r.retainOrReduce = 1;
            enableItem(dialog, kReduceDpiText, false);
            // CloseReduction reads this text even while the box is disabled, so closing with the
            // resolution retained stores 150 as reduceDpi.
            setItemText(dialog, kReduceDpiText, "150");
            return 1;
        case kReduceResolution:
            r.retainOrReduce = 0;
            // The limits 0 to 999 match the three digits the box accepts and keep the cast to 16
            // bits from wrapping. If no number can be read, the last accepted one is shown again.
            if (const std::optional<int> typed = itemInt(dialog, kReduceDpiText))
                r.reduceDpi = static_cast<uint16_t>(std::clamp(*typed, 0, 999));
            setItemInt(dialog, kReduceDpiText, r.reduceDpi);
            enableItem(dialog, kReduceDpiText, true);
            return 1;
        case kReduceDpiText:
            if (hiWord(wParam) == EN_CHANGE)
                ReduceDpiChanged(dialog, r);
            return 1;
        case kReductionClose:
        case IDCANCEL:
            CloseReduction(dialog, r);
            return 1;
        default:
            return 1; // the standard OK does nothing here
        }
    default:
        return 0;
    }
}

struct OutputOptions {
    JobType job;
    // Only decides which options are available. It is read when the dialog opens and is not among
    // the fields StoreOutputOptions writes back.
    uint32_t outPutType = 0;
    uint16_t purpose = 0, includeGraphics = 0, mergeParagraphs = 0, pageDeskew = 0, numeric = 0,
             retainColorText = 0, bookMark = 0;
};

void ShowOutputOptions(Hwnd dialog, const OutputOptions& o) {
    // A purpose other than 1 or 2 is shown as Open, so one of the three buttons is checked
    // whatever is stored.
    const int radio = o.purpose == 1 ? kPurposeSave : o.purpose == 2 ? kPurposeMail : kPurposeOpen;
    for (int id : {kPurposeOpen, kPurposeSave, kPurposeMail})
        Check(dialog, id, id == radio);
    Check(dialog, kIncludeGraphics, o.includeGraphics);
    // The reduction dialog concerns pictures, so its button is usable only while graphics are
    // included.
    enableItem(dialog, kReductionButton, o.includeGraphics != 0);
    Check(dialog, kMergeParagraphs, o.mergeParagraphs);
    Check(dialog, kPageDeskew, o.pageDeskew);
    Check(dialog, kRetainColorText, o.retainColorText);
    Check(dialog, kBookMark, o.bookMark);
    Check(dialog, kReadirisNumeric, o.numeric);
    enableItem(dialog, kReadirisMainLanguage, o.numeric == 0);
    enableItem(dialog, kReadirisSecondLanguages, o.numeric == 0);
}

void InitialiseOutputOptions(Hwnd dialog, OutputOptions& o) {
    centreWindow(dialog, MainWindowHandle());
    // Merged paragraphs are not offered: the box stays cleared and disabled.
    o.mergeParagraphs = 0;
    // The copy is cleared along with the display, so closing the dialog also stores 0 for this
    // output type.
    if (o.outPutType == 1)
        o.retainColorText = 0;
    ShowOutputOptions(dialog, o);
    enableItem(dialog, kMergeParagraphs, false);
    enableItem(dialog, kRetainColorText, o.outPutType != 1);
    enableItem(dialog, kBookMark, o.outPutType != 1);
}

void RestoreOutputDefaults(Hwnd dialog, OutputOptions& o) {
    o.mergeParagraphs = 0;
    o.includeGraphics = 0;
    o.retainColorText = 0;
    o.pageDeskew = 1;
    o.bookMark = o.outPutType == 1 ? 0 : 1;
    o.numeric = 0;
    o.purpose = 0;
    // The language goes into the program settings at once, whereas the other defaults stay in the
    // copy until the dialog closes.
    TheProgramSettings().readirisLanguage = shell::TheShellState().languages.defaultIndex;
    ShowOutputOptions(dialog, o);
    if (o.outPutType == 1) {
        enableItem(dialog, kRetainColorText, false);
        enableItem(dialog, kMergeParagraphs, false);
    }
}

void StoreOutputOptions(const OutputOptions& o) {
    EditJob(o.job, [&](JobSettings& j) {
        j.purpose = o.purpose;
        j.includeGraphics = o.includeGraphics;
        j.mergeParagraphs = o.mergeParagraphs;
        j.pageDeskew = o.pageDeskew;
        j.numeric = o.numeric;
        j.retainColorText = o.retainColorText;
        j.bookMark = o.bookMark;
    });
}

LRESULT OutputOptionsCommand(Hwnd dialog, OutputOptions& o, int id) {
    switch (id) {
    case kPurposeOpen:
    case kPurposeSave:
    case kPurposeMail:
        o.purpose = id == kPurposeOpen ? 0 : id == kPurposeSave ? 1 : 2;
        // The handler sets all three buttons itself, so the display follows the chosen id and
        // exactly one is checked.
        for (int other : {kPurposeOpen, kPurposeSave, kPurposeMail})
            Check(dialog, other, other == id);
        return 1;
    case kIncludeGraphics:
        o.includeGraphics = Checked(dialog, id) ? 1 : 0;
        enableItem(dialog, kReductionButton, o.includeGraphics != 0);
        return 1;
    case kReductionButton:
        // That dialog stores straight into the job while this one is still open. The two write
        // different fields, so StoreOutputOptions does not undo its result later; a field added to
        // both would break this.
        RunImageReductionDialog(dialog, o.job);
        return 1;
    case kPageDeskew:
        o.pageDeskew = Checked(dialog, id) ? 1 : 0;
        return 1;
    case kRetainColorText:
        o.retainColorText = Checked(dialog, id) ? 1 : 0;
        return 1;
    case kBookMark:
        o.bookMark = Checked(dialog, id) ? 1 : 0;
        return 1;
    case kReadirisNumeric:
        o.numeric = Checked(dialog, id) ? 1 : 0;
        enableItem(dialog, kReadirisMainLanguage, o.numeric == 0);
        enableItem(dialog, kReadirisSecondLanguages, o.numeric == 0);
        return 1;
    case kOutputDefaults:
        RestoreOutputDefaults(dialog, o);
        return 1;
    case IDOK:
    case IDCANCEL:
        StoreOutputOptions(o);
        endDialog(dialog, id == IDOK ? 1 : 0);
        return 1;
    default:
        return 0;
    }
}

intptr_t RunOutputOptionsDialog(Hwnd owner, JobType panelJob) {
    auto o = std::make_shared<OutputOptions>();
    o->job = ReadirisJob(panelJob);
    // The values are copied before the dialog opens, and the handler works on the copy from then
    // on.
    const JobSettings& j = Record(o->job);
    o->outPutType = j.outPutType;
    o->purpose = j.purpose;
    o->includeGraphics = j.includeGraphics;
    o->mergeParagraphs = j.mergeParagraphs;
    o->pageDeskew = j.pageDeskew;
    o->numeric = j.numeric;
    o->retainColorText = j.retainColorText;
    o->bookMark = j.bookMark;
    return dialogBox(
        329, owner, [o](Hwnd dialog, uint32_t message, WPARAM wParam, LPARAM) -> LRESULT {
            if (message == WM_INITDIALOG) {
                InitialiseOutputOptions(dialog, *o);
                return 1;
            }
            if (message == WM_COMMAND)
                return OutputOptionsCommand(dialog, *o, static_cast<int>(loWord(wParam)));
            return 0;
        });
}

// Until SetAbbyyLanguageSource is called both functions are empty, so callers must test them
// before use.
AbbyyLanguageSource& AbbyySource() {
    static AbbyyLanguageSource source;
    return source;
}

} // namespace

void SetAbbyyLanguageSource(AbbyyLanguageSource source) {
    AbbyySource() = std::move(source);
}

intptr_t RunImageReductionDialog(Hwnd owner, JobType panelJob) {
    auto r = std::make_shared<Reduction>();
    r->job = ReadirisJob(panelJob);
    const JobSettings& j = Record(r->job);
    // Must be read from the job now, as the copy below gets 0 regardless of what is stored.
    const bool storedBlackAndWhite = j.blackAndWhite != 0;
    r->blackAndWhite = 0; // black-and-white pictures are not offered
    r->retainOrReduce = j.retainOrReduce;
    r->reduceDpi = j.reduceDpi;
    r->extra = j.readirisExtra;
    r->previousDpi = j.reduceDpi;
    return dialogBox(241, owner,
                     [r, storedBlackAndWhite](Hwnd dialog, uint32_t message, WPARAM wParam,
                                              LPARAM lParam) -> LRESULT {
                         return ReductionProc(dialog, message, wParam, lParam, *r,
                                              storedBlackAndWhite);
                     });
}

intptr_t RunJobOptionDialog(uint32_t templateId, Hwnd owner, JobType job) {
    // A result of -1 means that no dialog was shown, which keeps it apart from the 1 and 0 of a
    // dialog that was closed.
    if (templateId == 0 || !loadDialogTemplate(templateId))
        return -1;
    switch (templateId) {
    case 334:
        return RunQualityDialog(templateId, owner,
                                JobQuality(job, &JobSettings::jpegQuality, true));
    case 333:
        return RunQualityDialog(templateId, owner, JobQuality(job, &JobSettings::tifQuality, true));
    case 330:
        // The false makes this level a working copy that is stored on closing, unlike the JPEG and
        // TIFF levels above.
        return RunQualityDialog(templateId, owner,
                                JobQuality(job, &JobSettings::pdfQuality, false));
    // This level is in the job info rather than in a job's settings, so JobQuality cannot serve
    // it. live keeps its default, true, and the field follows the bar.
    case 336: {
        auto q = std::make_shared<Quality>();
        q->get = [] { return TheJobInfo().hanPdfq; };
        q->set = [](uint32_t v) { TheJobInfo().hanPdfq = v; };
        return RunQualityDialog(templateId, owner, q);
    }
    case 329:
        return RunOutputOptionsDialog(owner, job);
    case 241:
        return RunImageReductionDialog(owner, job);
    case 300: {
        const AbbyyLanguageSource& source = AbbyySource();
        // Without a registered source the dialog opens with an empty list, and the edition counts
        // as not Sprint Plus.
        return RunAbbyyLanguageDialog(owner,
                                      source.names ? source.names() : std::vector<std::string>{},
                                      source.sprintPlus && source.sprintPlus());
    }
    case 335:
        return RunHanLanguageDialog(owner);
    case 328:
        // A registered source for the job's target takes precedence. Targets without one get the
        // Readiris dialog, where ReadirisJob may replace the panel's job with the selected one.
        if (const EngineLanguageSource* source = FindEngineLanguageSource(Record(job).target))
            return RunEngineLanguageDialog(owner, job, *source);
        return RunReadirisLanguageDialog(owner, ReadirisJob(job));
    default:
        return RunOptionDialog(templateId, owner);
    }
}

} // namespace pm::panels
