// What the preview tests read of the preview window: its handle, the crop values in thousandths
// of an inch, and a rectangle in words for failure messages.
#pragma once

#include <string>

#include "scanrun/window/main_window_state.h"
#include "settings/job_info.h"

namespace pm::windowtest {

inline ui::Hwnd Preview() {
    return ui::Hwnd{scanrun::TheMainWindow().previewWindow.load()};
}

struct Crop {
    int32_t left, top, right, bottom;
    bool operator==(const Crop&) const = default;
};

inline Crop CropValues() {
    const JobInfo& info = TheJobInfo();
    return {info.cropLeft, info.cropTop, info.cropRight, info.cropBottom};
}

inline std::string Show(const ui::Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

} // namespace pm::windowtest
