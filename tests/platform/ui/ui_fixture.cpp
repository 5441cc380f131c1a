/*
 * Brings the window layer up for a suite and returns it to a clean state after each test. The
 * resource library's handle is static, so later suites reuse it. Tear-down destroys windows first
 * and pumps last, so messages still queued are handled before the next test.
 */
#include "ui_fixture.h"

#include <dlfcn.h>

#include <filesystem>

namespace pm::ui::test {

DestroyAllOnExit::~DestroyAllOnExit() {
    for (Hwnd h : topLevelWindows())
        destroyWindow(h);
}

void UiTest::SetUpTestSuite() {
    ASSERT_TRUE(initialise());
    static void* library = dlopen(PM_PROGRAM_DIR "/quillonrsc.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto get = reinterpret_cast<PmResourceGetTableFn>(dlsym(library, "QuillonResources"));
    ASSERT_NE(get, nullptr);
    useResourceLibrary(get());
}

void UiTest::SetUp() {
    testing::setScripted(true);
    testing::clearRecords();
}

void UiTest::TearDown() {
    for (Hwnd h : topLevelWindows())
        destroyWindow(h);
    clipCursor(nullptr);
    releaseCapture();
    pumpMessages();
}

DlgProc UiTest::recorder(std::vector<Seen>& log,
                         std::function<LRESULT(Hwnd, uint32_t, WPARAM, LPARAM)> handler) {
    // The log is captured by reference and must outlive the dialog; the handler is copied, and
    // without one every message answers 0.
    return [&log, handler](Hwnd h, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
        log.push_back({m, w, l});
        return handler ? handler(h, m, w, l) : 0;
    };
}

std::string UiTest::outputPath(const std::string& name) {
    std::filesystem::path dir = std::filesystem::path(PM_BINARY_DIR) / "screenshots" / "ui";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

} // namespace pm::ui::test
