// The program's own libraries and the default installation's settings in a private home, for
// the benchmarks that run a piece of the program (such as DetectAndCropPage) as it runs it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "bench/common/installation_settings.h"
#include "settings/settings_root.h"
#include "shell/libraries.h"

namespace pm::bench {

class ProgramRun {
  public:
    explicit ProgramRun(const std::string& programFolder) {
        home_ = (std::filesystem::temp_directory_path() / "pm-bench-XXXXXX").string();
        if (!::mkdtemp(home_.data())) {
            home_.clear();
            return;
        }
        using namespace pm::shell;
        ready_ = UseInstallationSettings(programFolder, home_) &&
                 LoadCommonLibrary(programFolder + "/CommonService.so") &&
                 LoadImageLibrary(programFolder + "/ImageLib.so") &&
                 LoadKarst(programFolder + "/KARST.so");
    }
    ~ProgramRun() {
        TheSettingsRoot().close();
        if (!home_.empty())
            std::filesystem::remove_all(home_);
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;
    bool ready() const { return ready_; }

  private:
    std::string home_;
    bool ready_ = false;
};

} // namespace pm::bench
