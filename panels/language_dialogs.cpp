/*
 * Three kinds of dialog here choose the recognition languages of an OCR engine. The plain list
 * dialogs write through a reference into the job info as soon as a row is selected. The Readiris
 * dialog writes its main language at once but holds the numeric flag and the ticks until it
 * closes. Engines with languages of their own are served through an EngineLanguageSource, looked
 * up by target in a shared map, whose codes are stored on closing. In that last dialog the main
 * list must be filled and selected first, because the rows of the other list are derived from its
 * selection.
 */
#include "panels/language_dialogs.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "ocr/tesseract_languages.h"
#include "panels/option_dialogs.h"
#include "panels/panel_common.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell_dialogs.h"
#include "platform/ui/window.h"
#include "settings/program_settings.h"
#include "shell/startup.h"
#include "shell/startup_values.h"

namespace pm::panels {

using namespace pm::ui;

namespace {

// The title string for dialog 328 when it runs for Tesseract; TesseractSource passes it on as
// captionId.
constexpr int kStrTesseractLanguages = 623;

// One list of languages valued by position: choosing one sets it at once and shows its name.
struct EngineList {
    std::vector<std::string> names;
    // Returns a reference, so assigning to field() changes the live setting. The dialog keeps no
    // copy that a cancel could discard.
    std::function<uint32_t&()> field;
    uint32_t defaultValue = 0;
};

// A stored value past the end of the list, such as 5 with four names, shows an empty text instead
// of reading outside the vector.
void ShowChoice(Hwnd dialog, const EngineList& e) {
    const uint32_t value = e.field();
    listSelect(getDlgItem(dialog, kLanguageList),
               listFindData(getDlgItem(dialog, kLanguageList), value));
    setItemText(dialog, kLanguageChosen, value < e.names.size() ? e.names[value] : std::string());
}

// The handler captures the shared_ptr by value, so the list lives as long as the handler does.
// Both ways of closing keep the choice, which is already written; they differ only in the result,
// 1 for the close button and 0 for cancel.
intptr_t RunEngineListDialog(uint32_t templateId, Hwnd owner, std::shared_ptr<EngineList> e) {
    return dialogBox(templateId, owner,
                     [e](Hwnd dialog, uint32_t message, WPARAM wParam, LPARAM) -> LRESULT {
                         if (message == WM_INITDIALOG) {
                             Hwnd list = getDlgItem(dialog, kLanguageList);
                             for (size_t i = 0; i < e->names.size(); ++i)
                                 listAdd(list, e->names[i], static_cast<uint32_t>(i));
                             ShowChoice(dialog, *e);
                             return 1;
                         }
                         if (message != WM_COMMAND)
                             return 0;
                         switch (loWord(wParam)) {
                         case kLanguageList:
                             if (hiWord(wParam) == LBN_SELCHANGE) {
                                 Hwnd list = getDlgItem(dialog, kLanguageList);
                                 // When no value comes back the field is left alone, and
                                 // ShowChoice then shows what is still stored.
                                 if (const auto value = listData(list, listSelection(list)))
                                     e->field() = *value;
                                 ShowChoice(dialog, *e);
                             }
                             return 1;
                         case kLanguageDefault:
                             e->field() = e->defaultValue;
                             ShowChoice(dialog, *e);
                             return 1;
                         case kLanguageClose:
                         case IDCANCEL:
                             endDialog(dialog, loWord(wParam) == kLanguageClose ? 1 : 0);
                             return 1;
                         default:
                             return 0;
                         }
                     });
}

// ---- Readiris ---------------------------------------------------------------------------------

const shell::LanguageTable& Languages() {
    return shell::TheShellState().languages;
}

// Language indexes start at 1, so index 3 reads rows[2]. Zero or an index past the table has no
// row and is shown as its number.
std::string LanguageName(uint32_t index) {
    const auto& rows = Languages().languages;
    return index >= 1 && index <= rows.size() ? rows[index - 1].name : std::to_string(index);
}

struct ReadirisChoice {
    JobType job;
    // A copy of the job's flag, written back by StoreReadiris. The main language has no copy here
    // because ReadirisCommand puts it straight into the program settings.
    uint16_t numeric = 0;
};

bool StoredSecond(uint32_t value) {
    const ProgramSettings& p = TheProgramSettings();
    // The stored count is capped so that an oversized one cannot carry the search past
    // kMaxSecondLanguages entries.
    const uint32_t count = std::min<uint32_t>(p.readirisSecondLanguageCount, kMaxSecondLanguages);
    return std::find(p.secondLanguages, p.secondLanguages + count, static_cast<int32_t>(value)) !=
           p.secondLanguages + count;
}

// The second-language list of the main language's row, ticked by the stored ones (none when
// `tickStored` is false).
void FillSecondLanguages(Hwnd dialog, bool tickStored) {
    Hwnd list = getDlgItem(dialog, kReadirisSecondLanguages);
    listReset(list);
    const uint32_t main = TheProgramSettings().readirisLanguage;
    const auto& rows = Languages().languages;
    // Without a valid main language there is no row to take second languages from, so the list
    // stays empty.
    if (main < 1 || main > rows.size())
        return;
    // These values are 1-based language indexes too. Each becomes the item data, which
    // StoreReadiris reads back.
    for (uint16_t value : rows[main - 1].values) {
        const int index = listAdd(list, LanguageName(value), value);
        listSetChecked(list, index, tickStored && StoredSecond(value));
    }
}

void FillMainLanguages(Hwnd dialog) {
    Hwnd list = getDlgItem(dialog, kReadirisMainLanguage);
    listReset(list);
    const auto& rows = Languages().languages;
    // The item data is the row position plus one, because readirisLanguage counts from 1.
    for (size_t i = 0; i < rows.size(); ++i)
        listAdd(list, rows[i].name, static_cast<uint32_t>(i + 1));
    listSelect(list, listFindData(list, TheProgramSettings().readirisLanguage));
}

// The numeric flag and the language choice exclude each other: a nonzero flag disables both lists.
// Their contents and ticks are not touched, so clearing the flag makes the same choice available
// again.
void ShowNumeric(Hwnd dialog, const ReadirisChoice& c) {
    checkDlgButton(dialog, kReadirisNumeric, c.numeric ? BST_CHECKED : BST_UNCHECKED);
    enableItem(dialog, kReadirisMainLanguage, c.numeric == 0);
    enableItem(dialog, kReadirisSecondLanguages, c.numeric == 0);
}

// At most four second languages: counted from the top, a fifth tick is refused.
void LimitTicks(Hwnd dialog) {
    Hwnd list = getDlgItem(dialog, kReadirisSecondLanguages);
    int ticked = 0;
    for (int i = 0; i < listCount(list); ++i) {
        if (!listChecked(list, i))
            continue;
        // The search ends at the fifth tick it meets and clears that row; the four above it stay
        // ticked.
        if (++ticked == 5) {
            messageBox(dialog, loadString(103), shell::ProductCaption(), MB_ICONSTOP);
            listSetChecked(list, i, false);
            return;
        }
    }
}

void StoreReadiris(Hwnd dialog, const ReadirisChoice& c) {
    Hwnd list = getDlgItem(dialog, kReadirisSecondLanguages);
    ProgramSettings& p = TheProgramSettings();
    uint32_t count = 0;
    // Ticked rows are packed from the front in list order. With ticks on the second and fifth
    // rows, the first two slots receive their values and the count becomes 2.
    for (int i = 0; i < listCount(list) && count < kMaxSecondLanguages; ++i)
        if (listChecked(list, i))
            p.secondLanguages[count++] = static_cast<int32_t>(listData(list, i).value_or(0));
    // Zeroing the tail keeps languages of an earlier, longer choice out of the unused slots.
    std::fill(p.secondLanguages + count, p.secondLanguages + kMaxSecondLanguages, 0);
    p.readirisSecondLanguageCount = count;
    EditJob(c.job, [&](JobSettings& j) { j.numeric = c.numeric; });
}

LRESULT ReadirisCommand(Hwnd dialog, ReadirisChoice& c, int id, uint32_t code) {
    switch (id) {
    case kReadirisMainLanguage:
        if (code == CBN_SELCHANGE) {
            Hwnd list = getDlgItem(dialog, kReadirisMainLanguage);
            if (const auto value = listData(list, listSelection(list)))
                TheProgramSettings().readirisLanguage = *value;
            // The rows on offer depend on the main language, so the list is rebuilt. Its ticks
            // come from the settings, which StoreReadiris updates only when the dialog closes.
            FillSecondLanguages(dialog, true);
        }
        return 1;
    case kReadirisSecondLanguages:
        if (code == LBN_CHECKCHANGE)
            LimitTicks(dialog);
        return 1;
    case kReadirisNumeric:
        c.numeric = isDlgButtonChecked(dialog, kReadirisNumeric) == BST_CHECKED ? 1 : 0;
        ShowNumeric(dialog, c);
        return 1;
    case kReadirisLanguageDefaults:
        c.numeric = 0;
        TheProgramSettings().readirisLanguage = Languages().defaultIndex;
        FillMainLanguages(dialog);
        // The settings still hold the old second languages at this point, so false is needed to
        // show the rows unticked. They are replaced on closing, whereas the main language has just
        // been changed at once.
        FillSecondLanguages(dialog, false);
        ShowNumeric(dialog, c);
        return 1;
    case IDOK:
    case IDCANCEL:
        StoreReadiris(dialog, c);
        endDialog(dialog, id == IDOK ? 1 : 0);
        return 1;
    default:
        return 0;
    }
}

// ---- an engine's own languages ---------------------------------------------------------------

struct EngineChoice {
    JobType job;
    // List items in this dialog carry a position in this vector, counted from 0, unlike the
    // 1-based Readiris indexes. The vector must not change while the dialog is open, or those
    // positions would point at other languages.
    std::vector<EngineLanguage> offered;
};

// Gives -1 for a code that is not offered; ShowEngineChoice takes that as the sign to pick a
// fallback.
int OfferedIndex(const EngineChoice& c, const std::string& code) {
    for (size_t i = 0; i < c.offered.size(); ++i)
        if (c.offered[i].code == code)
            return static_cast<int>(i);
    return -1;
}

// The other languages beside the main one, ticked when `ticked` holds them.
void FillOtherLanguages(Hwnd dialog, const EngineChoice& c,
                        const std::vector<std::string>& ticked) {
    Hwnd main = getDlgItem(dialog, kReadirisMainLanguage);
    // If the main list yields no value, position 0 counts as the main language and is left out
    // below.
    const int mainIndex = static_cast<int>(listData(main, listSelection(main)).value_or(0));
    Hwnd list = getDlgItem(dialog, kReadirisSecondLanguages);
    listReset(list);
    for (size_t i = 0; i < c.offered.size(); ++i) {
        if (static_cast<int>(i) == mainIndex)
            continue;
        const int at = listAdd(list, c.offered[i].name, static_cast<uint32_t>(i));
        listSetChecked(list, at,
                       std::find(ticked.begin(), ticked.end(), c.offered[i].code) != ticked.end());
    }
}

// The codes follow the order of the list, not the order in which they were ticked or stored. Item
// data outside the offered languages is skipped.
std::vector<std::string> TickedCodes(Hwnd dialog, const EngineChoice& c) {
    Hwnd list = getDlgItem(dialog, kReadirisSecondLanguages);
    std::vector<std::string> codes;
    for (int i = 0; i < listCount(list); ++i)
        if (listChecked(list, i))
            if (const auto index = listData(list, i); index && *index < c.offered.size())
                codes.push_back(c.offered[*index].code);
    return codes;
}

// The main list is filled and selected before FillOtherLanguages runs, since that function reads
// the selection to know which language to leave out.
void ShowEngineChoice(Hwnd dialog, const EngineChoice& c, const std::vector<std::string>& chosen) {
    Hwnd main = getDlgItem(dialog, kReadirisMainLanguage);
    listReset(main);
    for (size_t i = 0; i < c.offered.size(); ++i)
        listAdd(main, c.offered[i].name, static_cast<uint32_t>(i));
    int selected = chosen.empty() ? -1 : OfferedIndex(c, chosen.front());
    // With "eng" at position 5 the maximum of 5 and 0 selects it. Without it, -1 against 0 selects
    // the first language. With nothing offered both are -1 and no row is selected.
    if (selected < 0) // English when it is there, as the engine itself falls back to it
        selected = std::max(OfferedIndex(c, "eng"), c.offered.empty() ? -1 : 0);
    listSelect(main, selected);
    FillOtherLanguages(dialog, c,
                       chosen.size() > 1
                           ? std::vector<std::string>(chosen.begin() + 1, chosen.end())
                           : std::vector<std::string>{});
}

LRESULT EngineLanguageCommand(Hwnd dialog, EngineChoice& c, const EngineLanguageSource& source,
                              int id, uint32_t code) {
    switch (id) {
    case kReadirisMainLanguage:
        // TickedCodes is evaluated before the call, so the ticks are saved before the list is
        // reset. With main eng and deu ticked, choosing deu removes deu from the list and brings
        // eng back unticked.
        if (code == CBN_SELCHANGE)
            FillOtherLanguages(dialog, c, TickedCodes(dialog, c));
        return 1;
    case kReadirisSecondLanguages:
        if (code == LBN_CHECKCHANGE)
            LimitTicks(dialog);
        return 1;
    case kReadirisLanguageDefaults:
        ShowEngineChoice(dialog, c, {});
        return 1;
    case IDOK:
    case IDCANCEL: {
        // The main language goes first because readers of the stored choice take the front code as
        // the main one. With nothing offered the vector stays empty and is stored like that.
        std::vector<std::string> codes;
        Hwnd main = getDlgItem(dialog, kReadirisMainLanguage);
        if (const auto index = listData(main, listSelection(main));
            index && *index < c.offered.size())
            codes.push_back(c.offered[*index].code);
        for (const std::string& other : TickedCodes(dialog, c))
            codes.push_back(other);
        EditJob(c.job, [&](JobSettings& j) { source.store(j, codes); });
        endDialog(dialog, id == IDOK ? 1 : 0);
        return 1;
    }
    default:
        return 0;
    }
}

// Splits codes joined by plus signs and drops empty pieces: "eng++deu" gives eng and deu, and an
// empty text gives no codes.
std::vector<std::string> SplitCodes(const std::string& text) {
    std::vector<std::string> codes;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t plus = text.find('+', start);
        // For the last piece plus is npos, so the length is far too large and substr cuts it at
        // the end of the text. After a trailing plus, start equals the size, which substr still
        // accepts.
        const std::string code = text.substr(start, plus - start);
        if (!code.empty())
            codes.push_back(code);
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
    return codes;
}

EngineLanguageSource TesseractSource() {
    EngineLanguageSource source;
    source.captionId = kStrTesseractLanguages;
    source.offered = [] {
        std::vector<EngineLanguage> out;
        for (const ocr::TesseractLanguage& l : ocr::OfferedLanguages())
            out.push_back({l.name, l.code});
        return out;
    };
    source.chosen = [](const JobSettings& j) { return SplitCodes(j.tesseractLanguage); };
    source.store = [](JobSettings& j, const std::vector<std::string>& codes) {
        std::string joined;
        // The 1 counts the separator, and the strict comparison leaves room for the terminator. In
        // a field of 8 bytes, "eng" and "deu" fit as "eng+deu" (3+3+1 is 7), but a third code
        // would not. A code that does not fit is left out whole, never cut.
        for (const std::string& code : codes)
            if (joined.size() + code.size() + 1 < sizeof j.tesseractLanguage)
                joined += (joined.empty() ? "" : "+") + code;
        CopyText(j.tesseractLanguage, joined);
    };
    return source;
}

std::map<uint32_t, EngineLanguageSource>& EngineSources() {
    // Built on first use, so a source can be registered at any point of startup without depending
    // on the initialisation order of globals.
    static std::map<uint32_t, EngineLanguageSource> sources{{kTesseractTarget, TesseractSource()}};
    return sources;
}

} // namespace

void SetEngineLanguageSource(uint32_t target, EngineLanguageSource source) {
    EngineSources()[target] = std::move(source);
}

// The pointer leads into the map, whose entries do not move when others are added. Registering the
// same target again replaces the contents behind it.
const EngineLanguageSource* FindEngineLanguageSource(uint32_t target) {
    const auto found = EngineSources().find(target);
    return found == EngineSources().end() ? nullptr : &found->second;
}

// offered and chosen may be empty functions, which count as empty lists, but store must be set
// because closing the dialog calls it. The handler keeps its own copy of the source, so a later
// registration does not affect an open dialog.
intptr_t RunEngineLanguageDialog(Hwnd owner, JobType job, const EngineLanguageSource& source) {
    auto c = std::make_shared<EngineChoice>();
    c->job = job;
    c->offered = source.offered ? source.offered() : std::vector<EngineLanguage>{};
    const std::vector<std::string> chosen =
        source.chosen ? source.chosen(Record(job)) : std::vector<std::string>{};
    return dialogBox(
        328, owner,
        [c, source, chosen](Hwnd dialog, uint32_t message, WPARAM wParam, LPARAM) -> LRESULT {
            if (message == WM_INITDIALOG) {
                if (source.captionId != 0)
                    setWindowText(dialog, loadString(source.captionId));
                // The numeric box of the borrowed template has no counterpart in EngineChoice, so
                // it is hidden.
                showItem(dialog, kReadirisNumeric, false);
                ShowEngineChoice(dialog, *c, chosen);
                return 1;
            }
            if (message == WM_COMMAND)
                return EngineLanguageCommand(dialog, *c, source, static_cast<int>(loWord(wParam)),
                                             hiWord(wParam));
            return 0;
        });
}

intptr_t RunAbbyyLanguageDialog(Hwnd owner, const std::vector<std::string>& names,
                                bool sprintPlus) {
    JobInfo& info = TheJobInfo();
    // The correction is made in the job info itself, so it remains even when the user closes
    // without choosing.
    if (sprintPlus && info.abbyyOcrLanguage >= 175)
        info.abbyyOcrLanguage = 36;
    auto e = std::make_shared<EngineList>();
    e->names = names;
    e->field = []() -> uint32_t& { return TheJobInfo().abbyyOcrLanguage; };
    e->defaultValue = TheProgramSettings().abbyyDefaultLanguage;
    return RunEngineListDialog(300, owner, e);
}

intptr_t RunHanLanguageDialog(Hwnd owner) {
    auto e = std::make_shared<EngineList>();
    // The order of loading sets the values: string 169 lands at position 2 and is therefore stored
    // as 2.
    for (uint32_t id = 167; id <= 170; ++id)
        e->names.push_back(loadString(id));
    e->field = []() -> uint32_t& { return TheJobInfo().hanOcrLanguage; };
    e->defaultValue = TheProgramSettings().hanDefaultLanguage;
    return RunEngineListDialog(335, owner, e);
}

intptr_t RunReadirisLanguageDialog(Hwnd owner, JobType job) {
    auto c = std::make_shared<ReadirisChoice>();
    c->job = job;
    c->numeric = Record(job).numeric;
    return dialogBox(328, owner,
                     [c](Hwnd dialog, uint32_t message, WPARAM wParam, LPARAM) -> LRESULT {
                         if (message == WM_INITDIALOG) {
                             FillMainLanguages(dialog);
                             FillSecondLanguages(dialog, true);
                             ShowNumeric(dialog, *c);
                             return 1;
                         }
                         if (message == WM_COMMAND)
                             return ReadirisCommand(dialog, *c, static_cast<int>(loWord(wParam)),
                                                    hiWord(wParam));
                         return 0;
                     });
}

} // namespace pm::panels
