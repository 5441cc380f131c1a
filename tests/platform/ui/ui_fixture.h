// Shared set-up of the window layer tests: the layer started offscreen on the test's main
// thread, the real resource library loaded by path, and every box answered by script.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"

namespace pm::ui::test {

inline WindowClass windowClass(std::string name, WndProc proc, uint32_t style = 0) {
    WindowClass wc;
    wc.name = std::move(name);
    wc.proc = std::move(proc);
    wc.style = style;
    return wc;
}

// Destroys every top-level window when it goes out of scope: declared after the locals that
// window procedures capture, it ends the windows before those locals end.
struct DestroyAllOnExit {
    DestroyAllOnExit() = default;
    DestroyAllOnExit(const DestroyAllOnExit&) = delete;
    DestroyAllOnExit& operator=(const DestroyAllOnExit&) = delete;
    ~DestroyAllOnExit();
};

class UiTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A dialog procedure that records every message it gets and passes the rest to `handler`.
    struct Seen {
        uint32_t message;
        WPARAM wParam;
        LPARAM lParam;
    };
    DlgProc recorder(std::vector<Seen>& log,
                     std::function<LRESULT(Hwnd, uint32_t, WPARAM, LPARAM)> handler = {});
    static std::string outputPath(const std::string& name);
};

} // namespace pm::ui::test
