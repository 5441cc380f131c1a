// Loading real libraries by path.
#include <gtest/gtest.h>

#include "platform/core/library.h"
#include "support.h"

namespace pm {
namespace {

using AnswerFn = int (*)();

// Loads small plugin libraries from real paths and looks up their exports through LoadedLibrary. A
// successful load makes symbol() and the typed function() usable; a failed load or lookup yields
// false or null and leaves a reason in error(). An object that is not loaded, was moved from or
// has been unloaded reports loaded() as false.
TEST(LibraryTest, LoadsAndFindsAnExport) {
    LoadedLibrary lib;
    ASSERT_TRUE(lib.load(PM_TEST_PLUGIN_A)) << lib.error();
    auto answer = lib.function<AnswerFn>("pm_test_answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(lib.path(), PM_TEST_PLUGIN_A);
}

TEST(LibraryTest, AMissingExportIsNullWithAReason) {
    LoadedLibrary lib;
    ASSERT_TRUE(lib.load(PM_TEST_PLUGIN_A));
    for (const char* name : {"pm_test_hidden", "no_such_export"}) {
        EXPECT_EQ(lib.symbol(name), nullptr) << name;
        EXPECT_FALSE(lib.error().empty());
    }
}

TEST(LibraryTest, LibrariesThatCannotLoadSayWhy) {
    test::TempFolder dir;
    test::writeFile(dir / "not-a-library.so", "just text");
    for (const std::string& path : {dir / "missing.so", dir / "not-a-library.so",
                                    std::string(PM_TEST_PLUGIN_UNRESOLVED), std::string()}) {
        LoadedLibrary lib;
        EXPECT_FALSE(lib.load(path)) << path;
        EXPECT_FALSE(lib.loaded());
        EXPECT_FALSE(lib.error().empty()) << path;
        EXPECT_EQ(lib.symbol("pm_test_answer"), nullptr);
    }
}

TEST(LibraryTest, EachLibraryKeepsItsOwnSymbols) {
    LoadedLibrary a, b;
    ASSERT_TRUE(a.load(PM_TEST_PLUGIN_A));
    ASSERT_TRUE(b.load(PM_TEST_PLUGIN_B));
    // Both plugins export the same name, so the answers 42 and 7 show which library a lookup
    // really went to while both are loaded.
    EXPECT_EQ(a.function<AnswerFn>("pm_test_answer")(), 42);
    EXPECT_EQ(b.function<AnswerFn>("pm_test_answer")(), 7);
}

TEST(LibraryTest, UnloadAndMoveReleaseOnce) {
    LoadedLibrary lib;
    ASSERT_TRUE(lib.load(PM_TEST_PLUGIN_A));
    LoadedLibrary moved = std::move(lib);
    EXPECT_FALSE(lib.loaded());
    EXPECT_TRUE(moved.loaded());
    moved.unload();
    // A second unload finds nothing left to release and must do no harm.
    moved.unload();
    EXPECT_FALSE(moved.loaded());
    EXPECT_EQ(moved.symbol("pm_test_answer"), nullptr);
}

} // namespace
} // namespace pm
