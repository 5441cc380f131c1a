// The Sorell hand-off with real hives in a temporary folder and a stand-in Sorell that keeps
// its arguments and the option file, and removes the pages as the file asks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "delivery/handoff/sorell.h"
#include "platform/core/registry.h"
#include "scanrun/state/page_list.h"
#include "scanrun/state/run_state.h"
#include "settings/program_settings.h"

namespace pm {
namespace {

namespace fs = std::filesystem;

// The tests run the Sorell hand-off against a shell script whose path is registered in temporary
// hives. SetUp points the settings, the hives and TempFolder into one folder, Register names the
// program and Page makes the page files. RunSorellJob then writes the option file and starts the
// script, which leaves its arguments, a copy of the option file and finally a marker. A test must
// wait for that marker with WaitFor before it reads the other results.
std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Polls every 20 ms and gives up after 60 seconds on a clock that changes to the system time do
// not move. It sees that the file exists, not that it is complete, so it suits a file made as the
// last step.
bool WaitFor(const fs::path& path) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class SorellHandOff : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart; the removal that
        // follows clears what an earlier process with the same id may have left.
        folder = fs::temp_directory_path() / ("pm-sorell-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "scan work");
        reg::setHivePath(reg::Root::LocalMachine, (folder / "machine.reg").string());
        reg::setHivePath(reg::Root::CurrentUser, (folder / "user.reg").string());
        // This must be the key that Register writes to, or the program would not be found.
        CopyText(TheProgramSettings().sorellRegedit, "Software\\Tessary Corp\\Sorell");
        CopyText(TempFolder, (folder / "scan work").string() + "/");
        // The stand-in: its arguments, the option file, then the pages removed.
        program = folder / "sorell";
        // The results go beside the script as sorell.args, sorell.ini and sorell.done. The option
        // file is copied before any page is removed, and the marker comes last. The sed pattern
        // strips "1=1,0," from a page line and prints the path; "count=2" does not match and is
        // passed over. IFS= and read -r keep blanks and backslashes in a path.
        std::ofstream(program) << "#!/bin/sh\n"
                               << "log='" << (folder / "sorell").string() << "'\n"
                               << "printf '%s\\n' \"$#\" \"$@\" > \"$log.args\"\n"
                               << "cp \"$1\" \"$log.ini\"\n"
                               << "sed -n 's/^[0-9]*=1,0,//p' \"$1\" | while IFS= read -r p; do "
                                  "rm -f -- \"$p\"; done\n"
                               << "touch \"$log.done\"\n";
        fs::permissions(program, fs::perms::owner_all);
    }
    void TearDown() override {
        // The page list belongs to the process and not to the fixture, so pages left in it would
        // show up in the next test.
        EmptyPageList(TheJobInfo());
        reg::setHivePath(reg::Root::LocalMachine, "");
        reg::setHivePath(reg::Root::CurrentUser, "");
        fs::remove_all(folder);
    }
    // A second call replaces the value and its type, which lets one test try several
    // registrations. A failed ASSERT here leaves this helper but not the test that called it.
    void Register(const std::string& value, reg::Type type) {
        reg::Key key = reg::Key::create(reg::Root::LocalMachine, "Software\\Tessary Corp\\Sorell");
        ASSERT_EQ(key.writeString("", value, type), reg::Ok);
    }
    std::string Page(const std::string& name) {
        const fs::path page = folder / "scan work" / name;
        std::ofstream(page) << "page";
        return page.string();
    }

    fs::path folder, program;
};

TEST_F(SorellHandOff, OptionFileListsThePagesAndSorellTakesThem) {
    Register(program.string(), reg::Type::String);
    ASSERT_TRUE(delivery::FindSorellProgram());
    EXPECT_EQ(delivery::SorellProgramPath(), program.string());

    JobInfo& info = TheJobInfo();
    // A page name a shell would act on still reaches Sorell as written.
    const std::string first = Page("untitled0001.bmp");
    const std::string second = Page("a b'$(touch x)0002.bmp");
    ASSERT_TRUE(AppendPageFile(info, first));
    ASSERT_TRUE(AppendPageFile(info, second));
    // Set to a value other than 0 so that the check after the run shows it was reset.
    RunPageCount = 2;
    ASSERT_TRUE(delivery::RunSorellJob(info));
    EXPECT_EQ(info.outputCount, 0);
    EXPECT_EQ(RunPageCount, 0);

    // The script may still be running when RunSorellJob returns.
    ASSERT_TRUE(WaitFor(folder / "sorell.done"));
    const std::string args = Read(folder / "sorell.args");
    std::istringstream lines(args);
    std::string count, optionFile;
    // The first line is the script's argument count and the second its first argument. A count of
    // 1 shows that the blank in "scan work" did not split the path.
    std::getline(lines, count);
    std::getline(lines, optionFile);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(fs::path(optionFile).parent_path(), folder / "scan work");
    EXPECT_EQ(fs::path(optionFile).filename().string().substr(0, 3), "Ima");
    // The whole text is compared, so the order, the count and the unquoted paths are all fixed.
    // The copy is read because it was taken before the pages were removed.
    EXPECT_EQ(Read(folder / "sorell.ini"),
              "[Operation]\nDeleteSource=1\n\n[Source]\ncount=2\n1=1,0," + first + "\n2=1,0," +
                  second + "\n");
    // Sorell removed the pages; nothing was run from the name.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_FALSE(fs::exists(folder / "scan work" / "x"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
}

TEST_F(SorellHandOff, ProgramPathIsExpandedAndMustExist) {
    ::setenv("PM_SORELL_TEST_DIR", folder.c_str(), 1);
    // The variable is expanded because of the value's type; the same text stored as a plain string
    // is looked up literally below.
    Register("%PM_SORELL_TEST_DIR%/sorell", reg::Type::ExpandString);
    EXPECT_TRUE(delivery::FindSorellProgram());
    EXPECT_EQ(delivery::SorellProgramPath(), program.string());
    Register("%PM_SORELL_TEST_DIR%/sorell", reg::Type::String); // not expandable: no such file
    EXPECT_FALSE(delivery::FindSorellProgram());
    Register((folder / "uninstalled").string(), reg::Type::String);
    EXPECT_FALSE(delivery::FindSorellProgram());

    // Without a program the option file is still written and the run ends.
    JobInfo& info = TheJobInfo();
    ASSERT_TRUE(AppendPageFile(info, Page("untitled0001.bmp")));
    // The job succeeds although no program was found, and the page stays on disk because nothing
    // took it.
    ASSERT_TRUE(delivery::RunSorellJob(info));
    EXPECT_EQ(info.outputCount, 0);
    EXPECT_TRUE(fs::exists(folder / "scan work" / "untitled0001.bmp"));
}

} // namespace
} // namespace pm
