// The prefix check with a real working folder and a host that records what the window
// layer was asked to do.
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/core/system.h"
#include "settings/prefix_check.h"
#include "tests/settings/hive_fixture.h"

namespace pm::test {
namespace {

// Runs the prefix check without a window. `host()` hands `CheckPrefix` a set of callbacks that act
// on this record: they supply or replace the edit text and note each request in `calls`, in the
// order it came. A test sets up a `JobInfo` and a recorder, runs the check against a working
// folder and then compares the result, the stored prefix and the list of calls. The last test
// looks at the text rule `IsAcceptablePrefix` on its own.
struct RecordingHost {
    std::string editText;
    bool hasEdit = true;
    std::vector<std::string> calls;

    // The callbacks hold `this`, so the recorder must outlive the host it returns. Without an edit
    // control `getEditText` stays unset, and that is how the check learns there is none.
    PrefixCheckHost host() {
        PrefixCheckHost h;
        if (hasEdit)
            h.getEditText = [this] { return editText; };
        h.setEditText = [this](std::string_view t) {
            editText = t;
            calls.push_back("set:" + editText);
        };
        h.focusEdit = [this] { calls.push_back("focus"); };
        h.beep = [this] { calls.push_back("beep"); };
        h.showMessage = [this](int id, MessageIcon icon) {
            calls.push_back("message:" + std::to_string(id) +
                            (icon == MessageIcon::Stop ? ":stop" : ":exclamation"));
        };
        return h;
    }
};

class PrefixCheckTest : public HiveTest {};

TEST_F(PrefixCheckTest, TableOfPrefixes) {
    const std::string folder = sys::scanWorkingFolder();
    // An empty path would make every prefix fail, so the table is not worth running without a
    // folder.
    ASSERT_FALSE(folder.empty());
    struct Case {
        const char* edit;
        uint16_t purpose;
        const char* filePath;
        bool accepted;
        const char* prefixAfter;
        std::vector<std::string> calls;
    };
    const std::string tooLong(300, 'n'); // cut to 259 bytes, still beyond a file name's length
    // A refusal puts the old prefix back into the edit control, beeps, shows message 82 and only
    // then returns the focus.
    const std::vector<std::string> refused = {"set:Old", "beep", "message:82:stop", "focus"};
    // An empty prefix or an empty file path brings message 91 and leaves the edit text alone.
    // COPY, type 4, ignores what was typed and uses "untitled". Sorell, type 6, does so only for
    // an empty text and still refuses "a:b".
    const Case cases[] = {
        {"Holiday 2024", 0, "/out/", true, "Holiday 2024", {}},
        {"Grüße", 2, "/out/", true, "Grüße", {}},
        {"a:b", 0, "/out/", false, "Old", refused},
        {"../x", 0, "/out/", false, "Old", refused},
        {"a/b", 2, "/out/", false, "Old", refused},
        {"a\\b", 2, "/out/", false, "Old", refused},
        {"what?", 2, "/out/", false, "Old", refused},
        {"tab\there", 2, "/out/", false, "Old", refused},
        {tooLong.c_str(), 2, "/out/", false, "Old", refused},
        {"", 0, "/out/", false, "", {"message:91:exclamation"}},
        {"Good", 3, "", false, "Good", {"message:91:exclamation"}},
        {"anything", 4, "/out/", true, "untitled", {}},
        {"a:b", 6, "/out/", false, "Old", refused},
        {"", 6, "/out/", true, "untitled", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " job " + std::to_string(c.purpose));
        auto info = std::make_unique<JobInfo>();
        info->purpose = c.purpose;
        CopyText(info->currentJob.preFix, "Old");
        CopyText(info->currentJob.filePath, c.filePath);
        // Each case has its own recorder, so the calls compared below belong to that case alone.
        RecordingHost recorder;
        recorder.editText = c.edit;
        EXPECT_EQ(CheckPrefix(*info, recorder.host(), folder), c.accepted);
        EXPECT_STREQ(info->currentJob.preFix, c.prefixAfter);
        EXPECT_EQ(recorder.calls, c.calls);
    }
    // The probe files are gone again.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(PrefixCheckTest, WithoutAnEditControlTheStoredPrefixCounts) {
    const std::string folder = sys::scanWorkingFolder();
    auto info = std::make_unique<JobInfo>();
    info->purpose = 2;
    CopyText(info->currentJob.filePath, "/out/");
    RecordingHost recorder;
    recorder.hasEdit = false;
    // The stored prefix is still empty, so the outcome is that of an empty edit text: message 91
    // and no refusal sequence.
    EXPECT_FALSE(CheckPrefix(*info, recorder.host(), folder));
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"message:91:exclamation"});
    CopyText(info->currentJob.preFix, "Kept");
    EXPECT_TRUE(CheckPrefix(*info, recorder.host(), folder));
    EXPECT_STREQ(info->currentJob.preFix, "Kept");
}

TEST_F(PrefixCheckTest, AFolderWhereNothingCanBeCreatedRefusesEveryPrefix) {
    auto info = std::make_unique<JobInfo>();
    CopyText(info->currentJob.preFix, "Old");
    CopyText(info->currentJob.filePath, "/out/");
    RecordingHost recorder;
    // The text itself is acceptable, so the refusal can only come from the folder.
    recorder.editText = "Fine";
    EXPECT_FALSE(CheckPrefix(*info, recorder.host(), (home() / "missing/").string()));
    EXPECT_FALSE(CheckPrefix(*info, recorder.host(), ""));
    EXPECT_STREQ(info->currentJob.preFix, "Old");
}

TEST(PrefixRule, RefusesWhatNamesAnotherFolderOrCannotTravel) {
    for (const char* bad :
         {"a/b", "../x", "/abs", "c:", "a*", "a?", "\"q\"", "<a>", "a|b", "a\\b", "\x01", "\x7f"})
        EXPECT_FALSE(IsAcceptablePrefix(bad)) << bad;
    // ".." passes because it holds no separator and so cannot lead to another folder. The empty
    // text passes here too; `CheckPrefix` deals with it separately.
    for (const char* good : {"", "Scan", "..", ".hidden", "page-1_(a)", "日本語"})
        EXPECT_TRUE(IsAcceptablePrefix(good)) << good;
}

} // namespace
} // namespace pm::test
