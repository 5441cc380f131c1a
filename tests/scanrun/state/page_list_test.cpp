// The packed page list with real page files in a temporary folder.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "scanrun/state/page_list.h"
#include "tests/settings/hive_fixture.h"

namespace pm::test {
namespace {

// Each test owns one JobInfo, whose list functions allocate and free the path block behind
// outputNames.
class PageListTest : public HiveTest {
  protected:
    // The block has to go while info_ still exists. The list may already be empty here, with
    // outputNames null after the last removal.
    void TearDown() override {
        ReleasePageList(*info_);
        HiveTest::TearDown();
    }
    std::string MakePage(const std::string& name) {
        const std::string path = (home() / name).string();
        std::ofstream(path) << "page";
        return path;
    }
    // The block's bytes: the paths, each with its terminator, and nothing else.
    std::string Block() const { return std::string(info_->outputNames, PageListSize(*info_)); }
    std::unique_ptr<JobInfo> info_ = std::make_unique<JobInfo>();
};

TEST_F(PageListTest, AppendsPackPathsInScanOrder) {
    EXPECT_EQ(PageListSize(*info_), 0u);
    EXPECT_STREQ(LastPageFile(*info_), "");
    const std::string a = MakePage("Image0001.jpg"), b = MakePage("Image0002.jpg"),
                      c = MakePage("Image0003.jpg");
    ASSERT_TRUE(AppendPageFile(*info_, a));
    EXPECT_STREQ(LastPageFile(*info_), a.c_str());
    ASSERT_TRUE(AppendPageFile(*info_, b));
    ASSERT_TRUE(AppendPageFile(*info_, c));
    EXPECT_EQ(info_->outputCount, 3);
    // Appending '\0' as a char keeps it inside the std::string, so the comparison covers the
    // terminators too; a C-string comparison would stop after the first path.
    EXPECT_EQ(Block(), a + '\0' + b + '\0' + c + '\0');
    EXPECT_EQ(PageFiles(*info_), (std::vector<std::string>{a, b, c}));
    EXPECT_STREQ(LastPageFile(*info_), c.c_str());
    EXPECT_STREQ(info_->outputNames, a.c_str()) << "the block starts with the first page";
}

TEST_F(PageListTest, RemovingTheLastPageDeletesItsFile) {
    const std::string a = MakePage("a.jpg"), b = MakePage("b.jpg"), c = MakePage("c.jpg");
    for (const std::string& p : {a, b, c})
        AppendPageFile(*info_, p);

    // The list must finish with the path before it shrinks or frees the block, or the name of the
    // file to delete is gone.
    RemoveLastPageFile(*info_, LastPageFile(*info_)); // the path lives in the block itself
    EXPECT_FALSE(std::filesystem::exists(c));
    EXPECT_TRUE(std::filesystem::exists(b));
    EXPECT_EQ(info_->outputCount, 2);
    EXPECT_EQ(Block(), a + '\0' + b + '\0');
    EXPECT_STREQ(LastPageFile(*info_), b.c_str());

    // Two more removals take the count from 2 to 0, and the block itself is then given up.
    RemoveLastPageFile(*info_, LastPageFile(*info_));
    RemoveLastPageFile(*info_, LastPageFile(*info_));
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_EQ(info_->outputNames, nullptr);
    EXPECT_EQ(info_->outputCount, 0);

    const std::string kept = MakePage("kept.jpg");
    RemoveLastPageFile(*info_, kept.c_str());
    EXPECT_TRUE(std::filesystem::exists(kept)) << "an empty list deletes nothing";
}

TEST_F(PageListTest, EmptyingKeepsFilesAndTheNextRunStartsClean) {
    const std::string a = MakePage("a.jpg"), b = MakePage("b.jpg");
    AppendPageFile(*info_, a);
    AppendPageFile(*info_, b);
    // Unlike removing the pages one by one, emptying keeps a non-null block that reads as an empty
    // string.
    EmptyPageList(*info_);
    EXPECT_EQ(info_->outputCount, 0);
    ASSERT_NE(info_->outputNames, nullptr);
    EXPECT_STREQ(info_->outputNames, "");
    EXPECT_EQ(PageListSize(*info_), 0u);
    EXPECT_TRUE(std::filesystem::exists(a) && std::filesystem::exists(b));
    EXPECT_STREQ(LastPageFile(*info_), "");

    const std::string c = MakePage("c.jpg");
    ASSERT_TRUE(AppendPageFile(*info_, c));
    EXPECT_EQ(info_->outputCount, 1);
    // The new path has to start at offset 0. Appending behind the leftover terminator would put an
    // empty path in front of it.
    EXPECT_EQ(Block(), c + '\0');
    EXPECT_EQ(PageFiles(*info_), std::vector<std::string>{c});
}

TEST_F(PageListTest, AFullRunRefusesAnotherPage) {
    // 65 535 one-letter paths, built as the list holds them.
    const size_t size = size_t{kMaxPageFiles} * 2;
    // calloc supplies the zero after each 'p', so the loop writes the even offsets only: 65,535
    // entries of 2 bytes make 131,070.
    info_->outputNames = static_cast<char*>(std::calloc(size, 1));
    for (size_t i = 0; i < size; i += 2)
        info_->outputNames[i] = 'p';
    info_->outputCount = static_cast<uint16_t>(kMaxPageFiles);
    EXPECT_EQ(PageListSize(*info_), size);
    char* before = info_->outputNames;
    // The refusal has to come before the block or the 16-bit count is touched, since 65,535 + 1
    // would be stored as 0.
    EXPECT_FALSE(AppendPageFile(*info_, "/tmp/one-too-many.jpg"));
    EXPECT_EQ(info_->outputCount, kMaxPageFiles) << "the count must not wrap to 0";
    EXPECT_EQ(info_->outputNames, before);
    // A null path still drops the last entry, which makes room for exactly one more page.
    RemoveLastPageFile(*info_, nullptr);
    EXPECT_TRUE(AppendPageFile(*info_, "q"));
    EXPECT_STREQ(LastPageFile(*info_), "q");
}

TEST_F(PageListTest, PathsEndAtTheirFirstZeroByte) {
    // The explicit length of 10 carries the inner zero and "junk" into the call; a plain literal
    // would already end at "a.jpg".
    AppendPageFile(*info_, std::string_view("a.jpg\0junk", 10));
    AppendPageFile(*info_, "");
    AppendPageFile(*info_, "b.jpg");
    EXPECT_EQ(PageFiles(*info_), (std::vector<std::string>{"a.jpg", "", "b.jpg"}));
    // An empty path still takes one byte, its terminator, so the entries measure 6, 1 and 6 bytes.
    // Two zeros in a row therefore do not mark the end of the list; the count does.
    EXPECT_EQ(PageListSize(*info_), 6u + 1u + 6u);
}

} // namespace
} // namespace pm::test
