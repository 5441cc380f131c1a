// The OCR program probes against real hive files and program files in a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ocr/discovery.h"
#include "platform/core/registry.h"
#include "settings/program_settings.h"

namespace fs = std::filesystem;
using namespace pm;
using namespace pm::ocr;

namespace {

// Each test gets its own temporary folder, which holds stub program files and one hive file. The
// probes put their findings in the object that TheOcrDiscovery() returns. That object, the
// registry's hive path and the environment variables outlive a test, so SetUp gives them known
// values.
class Discovery : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in the buffer it is given, so the pattern has to be a
        // writable string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "pm-disc-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        hive_ = folder_ + "/machine.reg";
        TheOcrDiscovery() = {};
        ::setenv("PAGEMINT_WINDOWS_VERSION", "6.1", 1);
        ::setenv("PAGEMINT_PRIVILEGED", "1", 1);
    }
    void TearDown() override {
        // Detach the registry from the hive file before its folder goes, so that a later test does
        // not start with a path to a deleted file.
        reg::setHivePath(reg::Root::LocalMachine, "");
        fs::remove_all(folder_);
    }
    // Writes the machine hive and points the registry at it.
    void Hive(const std::string& body) {
        // The stream is a temporary: it closes, and so flushes, at the end of this statement,
        // before the registry is pointed at the file. Opening it truncates, so a second call
        // replaces the whole hive.
        std::ofstream(hive_) << "REGEDIT4\n\n" << body;
        reg::setHivePath(reg::Root::LocalMachine, hive_);
    }
    // Makes a stub file and returns its path. A version goes into a second file beside it, so
    // "Sprint.exe" with a version also gets "Sprint.exe.version". Calling again with the same name
    // and another version changes the build that the probes see.
    std::string Program(const std::string& name, const std::string& version = {}) {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n";
        if (!version.empty())
            std::ofstream(path + ".version") << "FileVersion=" << version << "\n";
        return path;
    }
    std::string folder_, hive_;
};

constexpr const char* kComponents =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\"
    "S-1-5-18\\Components\\";

TEST_F(Discovery, FineCmdWinsOverSprintAndIsFoundBesideItsComponentFile) {
    Program("FineCmd.exe");
    Program("Sprint.exe");
    // The first component's value names Some.dll, which no test creates. The expected path is
    // FineCmd.exe in the same folder, so the value supplies the folder and not the program.
    Hive(std::string("[") + kComponents + "0F0DA9E40A9E50E4BA507330FBBDE678]\n" +
         "\"0000009F810000000000709475387300\"=\"" + folder_ + "/Some.dll\"\n\n[" + kComponents +
         "08D4B1B7F4CF168459D9450C8F593273]\n\"00006FCA9B229EC4896DC2FC53B9CA70\"=\"" + folder_ +
         "/x.dll\"\n");
    EXPECT_TRUE(FindAbbyyEngine());
    EXPECT_TRUE(TheOcrDiscovery().fineCmdFound);
    EXPECT_EQ(TheOcrDiscovery().abbyyEnginePath, folder_ + "/FineCmd.exe");
    EXPECT_FALSE(TheOcrDiscovery().sprintPlusFound || TheOcrDiscovery().sprintStandardFound);
    EXPECT_TRUE(AbbyyCanWritePdf());
    // Above Windows 7 the FineReader record is not looked for; Sprint's older key is.
    ::setenv("PAGEMINT_WINDOWS_VERSION", "10.0", 1);
    // Both component records and both stubs are still in place, so the changed Windows version
    // alone turns the result to false.
    EXPECT_FALSE(FindAbbyyEngine());
}

TEST_F(Discovery, SprintPlusByBuildOrByItsKeyAndTheUninstallLocationRule) {
    Program("Sprint.exe", "6.0.0.1703");
    const std::string component = std::string("[") + kComponents +
                                  "08D4B1B7F4CF168459D9450C8F593273]\n"
                                  "\"00006FCA9B229EC4896DC2FC53B9CA70\"=\"" +
                                  folder_ + "/x.dll\"\n\n";
    Hive(component);
    ASSERT_TRUE(FindAbbyyEngine());
    EXPECT_TRUE(TheOcrDiscovery().sprintPlusFound);
    // The hive stays as it was and the build alone changes: through the component record, 1703
    // counts as Plus and 1596 as the standard edition.
    Program("Sprint.exe", "6.0.0.1596");
    ASSERT_TRUE(FindAbbyyEngine());
    EXPECT_TRUE(TheOcrDiscovery().sprintStandardFound);
    EXPECT_FALSE(AbbyyCanWritePdf());

    // The uninstall key: its location without the trailing separator names no program, so the
    // component probe decides; with it, the Plus key's "Installed" decides.
    const std::string uninstall =
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
        "{ACF60000-22B9-4CE9-98D6-2CCF359BAC07}]\n\"InstallLocation\"=\"";
    // This hive has no component record, and the stub still carries build 1596, so Plus can come
    // only from the "Installed" value.
    Hive(uninstall + folder_ +
         "/\"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ABBYY\\Sprint\\6.00\\Plus]\n"
         "\"Installed\"=dword:00000001\n");
    ASSERT_TRUE(FindAbbyyEngine());
    EXPECT_TRUE(TheOcrDiscovery().sprintPlusFound) << "Installed 1 is Plus whatever the build";
    Hive(uninstall + folder_ + "/\"\n");
    ASSERT_TRUE(FindAbbyyEngine());
    EXPECT_FALSE(TheOcrDiscovery().sprintPlusFound) << "no Plus key: the standard edition";
    // Without the separator; the Sprint flags keep what earlier probes found, so start afresh.
    TheOcrDiscovery() = {};
    // The program name is appended to the location as it stands: a folder ending in "abc" gives
    // "abcSprint.exe", which does not exist. The hive has no component record to fall back on.
    Hive(uninstall + folder_ + "\"\n");
    EXPECT_FALSE(FindAbbyyEngine());
}

TEST_F(Discovery, MaxReaderNeedsTheEditionAndTheRightsAndPicksItsVariantByLanguage) {
    Program("PCCR40.exe");
    Program("PsCR40.exe");
    Hive("[HKEY_LOCAL_MACHINE\\Software\\NewSoft\\Applications\\MaxReader]\n\"Path\"=\"" + folder_ +
         "\"\n");
    // The key and both programs are already there, so this failure is due to the edition setting
    // alone.
    TheProgramSettings().bigChinaEdition = 0;
    EXPECT_FALSE(FindMaxReader());
    TheProgramSettings().bigChinaEdition = 1;
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    ASSERT_TRUE(FindMaxReader());
    EXPECT_TRUE(TheOcrDiscovery().maxReaderUsesPccr);
    EXPECT_TRUE(TheOcrDiscovery().pccrFromVendorKey);
    EXPECT_EQ(TheOcrDiscovery().maxReaderPath, folder_ + "/PCCR40.exe");
    ::setenv("LC_ALL", "zh_CN.UTF-8", 1);
    // Clear the path left by the German run, so that the next check cannot pass on an old value.
    TheOcrDiscovery().maxReaderPath.clear();
    ASSERT_TRUE(FindMaxReader());
    EXPECT_EQ(TheOcrDiscovery().maxReaderPath, folder_ + "/PsCR40.exe");
    ::setenv("PAGEMINT_PRIVILEGED", "0", 1);
    ::setenv("PAGEMINT_WINDOWS_VERSION", "6.1", 1);
    // The edition is still 1 and the hive is unchanged; losing the privilege is what makes the
    // probe fail.
    EXPECT_FALSE(FindMaxReader());
    ::unsetenv("LC_ALL");
    // The settings outlive the test and SetUp does not reset them, so the edition is put back
    // here.
    TheProgramSettings().bigChinaEdition = 0;
}

TEST_F(Discovery, ReadirisTavrinWordAndExcelByTheirKeys) {
    Program("readiris.exe");
    const std::string tavrin = Program("Tavrin 6.exe");
    const std::string word = Program("WINWORD.EXE");
    // The Tavrin value is written with escaped quotes, so the registry returns the path with
    // quotes around it, while the Word value is a bare path. No Excel key is written, which is why
    // the Excel probe fails below.
    Hive("[HKEY_LOCAL_MACHINE\\Software\\I.R.I.S.\\Readiris\\10.0]\n\"Path\"=\"" + folder_ +
         "\"\n\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\"
         "Tavrin 6.exe]\n@=\"\\\"" +
         tavrin +
         "\\\"\"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
         "App Paths\\Winword.exe]\n@=\"" +
         word + "\"\n");
    EXPECT_TRUE(FindReadiris());
    EXPECT_TRUE(IsWordInstalled());
    EXPECT_FALSE(IsExcelInstalled());
    TheProgramSettings().fourCountryEdition = 0;
    EXPECT_FALSE(TavrinInstalled());
    TheProgramSettings().fourCountryEdition = 1;
    EXPECT_TRUE(TavrinInstalled()) << "the quotes around the path are dropped";
    EXPECT_EQ(TheOcrDiscovery().hanEnginePath, tavrin);
    TheProgramSettings().fourCountryEdition = 0;
}

} // namespace
