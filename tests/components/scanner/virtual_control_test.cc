// The virtual scanner's behaviour over time: the progress callback and stopping a scan,
// faults planted through the control folder, an off-line scanner, buttons by polling and by
// callback, lamps, a missing or damaged glass, and the sample glass of the installation.
#include "components/scanner/common/control_protocol.h"
#include "virtual_fixture.h"

#include <thread>

namespace pm::scanner::test {
namespace {

// ---- progress ---------------------------------------------------------------------------

struct ProgressLog {
    std::vector<std::pair<int32_t, int32_t>> events;
    int stopAtCall = -1; // answer 9 on this call (0 = the first)
    // Answers 9 when the count of lines reaches 0, whichever call that is.
    bool stopOnZero = false;
};
// The callback gets no context argument, so its log has to be global; SetUp clears it for each
// test.
ProgressLog progressLog;

int32_t recordProgress(int32_t event, int32_t value) {
    progressLog.events.emplace_back(event, value);
    // The event is already appended, so the first call has number 0, which matches stopAtCall.
    int call = int(progressLog.events.size()) - 1;
    if (call == progressLog.stopAtCall || (progressLog.stopOnZero && event == 1 && value == 0))
        return PM_SCAN_CANCELLED;
    return 0;
}

class VirtualScannerProgress : public VirtualScanner {
  protected:
    // control_ points at params_, so both are members and stay alive for the whole test, across
    // start, read and end.
    void SetUp() override {
        VirtualScanner::SetUp();
        progressLog = ProgressLog{};
        params_ = scanParams(1, 50, 0, 0, 2.56, 2.0); // 128 x 100
        control_.params = &params_;
        control_.progress = recordProgress;
        size_ = frame(params_);
    }
    PmScanParams params_{};
    PmScanControl control_{};
    PmImageSize size_{};
};

TEST_F(VirtualScannerProgress, WarmsUpCountsTheLinesDownAndFinishes) {
    // The program's own callback answers 9 to the final 0; nothing is left to stop then.
    progressLog.stopOnZero = true;
    ASSERT_EQ(api()->start(&control_), 0);
    Page page = readPage(api(), size_, 30);
    EXPECT_EQ(api()->end(), 0);
    EXPECT_EQ(page.result, 0);
    EXPECT_EQ(page.linesRead, 100u);
    // Event 1 carries the lines still to come: 100 at first, then 70, 40, 10 and 0 after blocks of
    // 30, 30, 30 and 10. Event 0 comes once before the counts and event 2 once after them.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 0},  {1, 100}, {1, 70}, {1, 40},
                                                               {1, 10}, {1, 0},   {2, 0}};
    EXPECT_EQ(progressLog.events, expected);
}

TEST_F(VirtualScannerProgress, NineStopsTheScanWhereverItIsAnswered) {
    struct Case {
        int stopAtCall;
        int32_t startResult;
        uint32_t linesRead; // before the block whose count was answered with 9
    };
    // Call 0 is the warm-up and call 1 the count of 100, both made before start returns, so start
    // itself reports the stop. Calls 2 and 3 follow the first and second block. The read that
    // meets the 9 on call 3 returns PM_SCAN_CANCELLED, and readPage leaves its block out, hence 30
    // lines and not 60.
    const Case cases[] = {
        {0, PM_SCAN_CANCELLED, 0}, // warming up
        {1, PM_SCAN_CANCELLED, 0}, // the first count
        {3, 0, 30},                // after the second block of 30
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("stop at call " + std::to_string(c.stopAtCall));
        progressLog = ProgressLog{};
        progressLog.stopAtCall = c.stopAtCall;
        ASSERT_EQ(api()->start(&control_), c.startResult);
        if (c.startResult == 0) {
            Page page = readPage(api(), size_, 30);
            EXPECT_EQ(page.result, PM_SCAN_CANCELLED);
            EXPECT_EQ(page.linesRead, c.linesRead);
            // The cancellation sticks: a further read gives the same result until end is called,
            // and the closing event 2 is still sent for a stopped scan.
            std::vector<uint8_t> more(size_.bytesPerLine * 30);
            uint32_t lines = 0;
            EXPECT_EQ(api()->read(more.data(), uint32_t(more.size()), &lines), PM_SCAN_CANCELLED);
            EXPECT_EQ(api()->end(), 0);
            EXPECT_EQ(progressLog.events.back(), std::make_pair(2, 0));
        } else {
            // Nothing runs: reading fails and a new scan can start at once.
            std::vector<uint8_t> more(size_.bytesPerLine);
            uint32_t lines = 0;
            EXPECT_EQ(api()->read(more.data(), uint32_t(more.size()), &lines),
                      PM_SCAN_BAD_ARGUMENT);
            // The log is not cleared here and its call numbers run on; -1 matches none of them, so
            // this start goes through.
            progressLog.stopAtCall = -1;
            EXPECT_EQ(api()->start(&control_), 0);
            EXPECT_EQ(api()->end(), 0);
        }
    }
}

TEST_F(VirtualScannerProgress, ASecondStartWhileScanningIsBusy) {
    ASSERT_EQ(api()->start(&control_), 0);
    // The refused start must leave the running scan alone: end still succeeds, and after it a new
    // start is accepted.
    EXPECT_EQ(api()->start(&control_), PM_SCAN_BUSY);
    EXPECT_EQ(api()->end(), 0);
    EXPECT_EQ(api()->start(&control_), 0);
}

// ---- faults and the connection ------------------------------------------------------------

// Calls one operation with harmless arguments while a scan is running.
int32_t callOperation(const ScannerApi* api, FaultOp op) {
    // control holds a pointer to params; as statics both outlive the call, and the pointer set up
    // on the first call stays valid for later ones.
    static PmScanParams params = scanParams(2, 50, 0, 0, 1, 1);
    static PmScanControl control{&params, PM_SCAN_FLAGS_PAGE, 0, nullptr, nullptr, 0, 0};
    // 64 KB hold the whole page: 50 lines of 50 colour pixels take 7,500 bytes before padding.
    static std::vector<uint8_t> buffer(1 << 16);
    PmImageSize size{};
    PmScannerInfo* info = nullptr;
    uint32_t value = 0;
    switch (op) {
    case FaultOp::Init:
        return api->initialise(&kDriverVersion);
    case FaultOp::Info:
        return api->information(&info);
    case FaultOp::Frame:
        return api->frameSize(&params, &size);
    case FaultOp::Start: {
        // A scan that did start is ended at once, otherwise the next call would get PM_SCAN_BUSY.
        // A refused start leaves nothing to end.
        int32_t r = api->start(&control);
        if (r == 0)
            api->end();
        return r;
    }
    case FaultOp::Read: {
        // -54321 says that reading was not reached because start failed, so a start error is not
        // mistaken for a result of read.
        if (api->start(&control) != 0)
            return -54321;
        // The result is kept before end is called, so that what end returns cannot hide it.
        int32_t r = api->read(buffer.data(), uint32_t(buffer.size()), &value);
        api->end();
        return r;
    }
    case FaultOp::End:
        // No scan is running at this point; without a planted fault the driver is expected to
        // answer 0 all the same.
        return api->end();
    case FaultOp::Poll:
        return api->pollButton(&value);
    case FaultOp::Status:
        return api->status();
    case FaultOp::Lamp:
        return api->lamp(1, 1);
    }
    return -54321;
}

// Each operation is called twice per code: the first call must return the planted code, the second
// 0, which shows that the fault was used up. The codes -7 and 42 stand beside the named ones to
// show that a number is passed through unchanged.
TEST_F(VirtualScanner, EveryOperationReturnsAPlantedFaultOnceAndThenWorksAgain) {
    for (int op = 0; op < kFaultOpCount; ++op)
        for (int32_t code : std::initializer_list<int32_t>{
                 PM_SCAN_NOT_READY, PM_SCAN_BUSY, PM_SCAN_NO_MEMORY, PM_SCAN_IO_ERROR, -7, 42}) {
            // The cast relies on the FaultOp values running from 0 to kFaultOpCount - 1 without
            // gaps.
            const auto which = static_cast<FaultOp>(op);
            SCOPED_TRACE(std::string(faultOpName(which)) + " " + std::to_string(code));
            control("fail " + std::string(faultOpName(which)) + " " + std::to_string(code));
            EXPECT_EQ(callOperation(api(), which), code);
            EXPECT_EQ(callOperation(api(), which), 0);
        }
}

TEST_F(VirtualScanner, AFaultCanWaitAndRepeat) {
    // After the code come the number of times the fault strikes and the number of calls let
    // through first: 2 and 1 give one 0, two times PM_SCAN_BUSY, then 0 again.
    control("fail status -99 2 1");
    EXPECT_EQ(api()->status(), 0);
    EXPECT_EQ(api()->status(), PM_SCAN_BUSY);
    EXPECT_EQ(api()->status(), PM_SCAN_BUSY);
    EXPECT_EQ(api()->status(), 0);

    // A transfer that breaks on the third block of a page.
    PmScanParams params = scanParams(1, 50, 0, 0, 2.56, 2.0);
    PmImageSize size = frame(params);
    PmScanControl control{};
    control.params = &params;
    // One fault after two good reads: with blocks of 10 the third read fails and 20 lines have
    // arrived. The local variable `control` hides the fixture's method, hence `this->`.
    this->control("fail read -90 1 2");
    ASSERT_EQ(api()->start(&control), 0);
    Page page = readPage(api(), size, 10);
    api()->end();
    EXPECT_EQ(page.result, PM_SCAN_IO_ERROR);
    EXPECT_EQ(page.linesRead, 20u);

    // Planted and cleared before any call to start, so the start below must not meet it.
    this->control("fail start -92");
    this->control("clear");
    EXPECT_EQ(api()->start(&control), 0);
}

TEST_F(VirtualScanner, AnOffLineScannerIsNotReadyUntilItComesBack) {
    control("offline");
    EXPECT_EQ(api()->status(), PM_SCAN_NOT_READY);
    EXPECT_NE(api()->initialise(&kDriverVersion), 0);
    PmScanParams params = scanParams(1, 50, 0, 0, 1, 1);
    PmScanControl control{};
    control.params = &params;
    EXPECT_EQ(api()->start(&control), PM_SCAN_NOT_READY);
    uint32_t code = 0;
    EXPECT_EQ(api()->pollButton(&code), PM_SCAN_NOT_READY);
    EXPECT_NE(readText(controlFolder() + "/state").find("online 0"), std::string::npos);

    // The initialise above failed while the scanner was off line, so it is repeated before status
    // is expected to answer 0.
    this->control("online");
    EXPECT_EQ(api()->initialise(&kDriverVersion), 0);
    EXPECT_EQ(api()->status(), 0);

    // Unplugged in the middle of a page.
    PmImageSize size = frame(params);
    ASSERT_EQ(api()->start(&control), 0);
    // Start has already succeeded, so the loss has to show up in a read; readPage keeps that first
    // non-zero result.
    this->control("offline");
    Page page = readPage(api(), size, 10);
    api()->end();
    EXPECT_EQ(page.result, PM_SCAN_NOT_READY);
}

TEST_F(VirtualScanner, AnUnpluggedScannerStaysUnpluggedWhenTheDriverStartsAgain) {
    control("offline");
    // The answer shows that the driver has taken in the command before it is unloaded.
    EXPECT_EQ(api()->status(), PM_SCAN_NOT_READY);
    // The reset must come first. With a plain assignment the new library would be opened while the
    // old one was still loaded, dlopen would hand back the same copy, and the old object's
    // destructor would then release the driver under the new one.
    library_.reset();
    library_ = std::make_unique<DriverLibrary>(PM_PROGRAM_DIR "/VirtualScanner.so");
    {
        // A different folder in between, so that even a driver still in memory starts over.
        TempFolder other;
        ScopedEnv elsewhere("PAGEMINT_VSCAN_CONTROL", other.path());
        // The other folder holds no off-line command, so the driver starts normally here. When the
        // block ends, the variable names the first folder again, and the next initialise must find
        // the scanner still unplugged there.
        EXPECT_EQ(api()->initialise(&kDriverVersion), 0);
    }
    EXPECT_EQ(api()->initialise(&kDriverVersion), PM_SCAN_NOT_READY);
    control("online");
    EXPECT_EQ(api()->initialise(&kDriverVersion), 0);
}

// ---- buttons and lamps --------------------------------------------------------------------

TEST_F(VirtualScanner, PolledButtonsComeOutInTheOrderPressed) {
    control("press 7");
    control("press 12");
    uint32_t code = 99;
    EXPECT_EQ(api()->pollButton(&code), 0);
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(api()->pollButton(&code), 0);
    EXPECT_EQ(code, 12u);
    // An empty queue is no error: the result is 0 and the code 0.
    EXPECT_EQ(api()->pollButton(&code), 0);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(api()->pollButton(nullptr), PM_SCAN_BAD_ARGUMENT);

    // The scanner keeps only so many presses nobody has read.
    for (int i = 0; i < 100; ++i)
        control("press 3");
    // Of 100 unread presses 64 remain. The loop can use code 0 as its end mark because 0 means
    // that no press is waiting.
    int count = 0;
    while (api()->pollButton(&code) == 0 && code != 0)
        ++count;
    EXPECT_EQ(count, 64);
}

struct CallbackLog {
    std::vector<std::pair<int32_t, int32_t>> calls;
    std::vector<std::thread::id> threads;
    // While set, the callback calls back into the driver; null makes it record only.
    const ScannerApi* api = nullptr;
};
CallbackLog callbackLog;

int32_t recordButton(int32_t kind, int32_t code) {
    callbackLog.calls.emplace_back(kind, code);
    callbackLog.threads.push_back(std::this_thread::get_id());
    // The program's dispatcher switches lamps from inside the callback.
    if (callbackLog.api)
        callbackLog.api->lamp(uint32_t(code), 1);
    return 2;
}

TEST_F(VirtualScanner, RegisteredCallbackGetsPressesOnTheThreadThatAsksForStatus) {
    callbackLog = CallbackLog{};
    callbackLog.api = api();
    ASSERT_EQ(api()->buttonCallback(recordButton, 0, 1), 0);
    control("press 3");
    control("press 9");
    std::thread uiThread([&] { EXPECT_EQ(api()->status(), 0); });
    // The id has to be taken before join, because a joined thread object reports the empty id.
    const std::thread::id uiId = uiThread.get_id();
    uiThread.join();
    // The first number is the kind, 2 for both button presses here; the second is the button, in
    // the order pressed.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{2, 3}, {2, 9}};
    EXPECT_EQ(callbackLog.calls, expected);
    for (auto id : callbackLog.threads)
        EXPECT_EQ(id, uiId);
    // Lamps 3 and 9 were switched on by recordButton, so this proves that its nested calls reached
    // the device.
    EXPECT_NE(readText(controlFolder() + "/state").find("lamps 3 9"), std::string::npos);

    // Nothing is left for polling; removing the callback brings polling back.
    control("press 5");
    // Set to 99 so that the 0 expected below must have been written by the driver.
    uint32_t code = 99;
    EXPECT_EQ(api()->pollButton(&code), 0);
    EXPECT_EQ(code, 0u);
    // The third call is button 5: with a callback registered the press went there during
    // pollButton, and polling itself found nothing.
    EXPECT_EQ(callbackLog.calls.size(), 3u);
    ASSERT_EQ(api()->buttonCallback(nullptr, 0, 0), 0);
    control("press 6");
    // Without a callback, status must leave the press in the queue for pollButton.
    EXPECT_EQ(api()->status(), 0);
    EXPECT_EQ(api()->pollButton(&code), 0);
    EXPECT_EQ(code, 6u);
    EXPECT_EQ(callbackLog.calls.size(), 3u);
    EXPECT_EQ(api()->buttonCallback(nullptr, 0, 1), PM_SCAN_BAD_ARGUMENT);
}

TEST_F(VirtualScanner, LampsAreSwitchedOneByOneOrAllOff) {
    // Reads the state file afresh on each use, so the checks compare what the driver has written
    // out and not a remembered copy.
    auto lamps = [&] { return parseDeviceState(readText(controlFolder() + "/state")).lampsOn; };
    EXPECT_EQ(api()->lamp(3, 1), 0);
    EXPECT_EQ(api()->lamp(7, 1), 0);
    // Switching on a lamp that is already lit must not list it twice.
    EXPECT_EQ(api()->lamp(7, 1), 0);
    EXPECT_EQ(lamps(), (std::vector<uint8_t>{3, 7}));
    EXPECT_EQ(api()->lamp(3, 0), 0);
    EXPECT_EQ(lamps(), (std::vector<uint8_t>{7}));
    // Lamp 255 with state 0 means all lamps; with state 1 it is refused, as the list below checks.
    EXPECT_EQ(api()->lamp(255, 0), 0);
    EXPECT_TRUE(lamps().empty());
    // Lamp 300 is there for its size: cut to eight bits it would become 44, so the range has to be
    // checked on the full number.
    for (auto [lamp, state] : {std::pair{0u, 1u}, {255u, 1u}, {5u, 2u}, {300u, 1u}})
        EXPECT_EQ(api()->lamp(lamp, state), PM_SCAN_BAD_ARGUMENT) << lamp << "," << state;
    EXPECT_TRUE(lamps().empty());
}

// ---- scannerctl -----------------------------------------------------------------------------

TEST_F(VirtualScanner, ScannerctlPressesSwitchesAndShowsLamps) {
    // `words` is taken by value, so putting the program and its control folder in front changes
    // the lambda's own copy only.
    auto ctl = [&](std::vector<std::string> words) {
        words.insert(words.begin(), {PM_SCANNERCTL, "--control", controlFolder()});
        return runProgram(words);
    };
    EXPECT_EQ(ctl({"press", "7"}).exitCode, 0);
    uint32_t code = 0;
    EXPECT_EQ(api()->pollButton(&code), 0);
    EXPECT_EQ(code, 7u);

    // A fault planted by a separate process must reach the driver loaded in this one; the control
    // folder is what they share.
    EXPECT_EQ(ctl({"fail", "start", "-90"}).exitCode, 0);
    PmScanParams params = scanParams(2, 50, 0, 0, 1, 1);
    PmScanControl control{};
    control.params = &params;
    EXPECT_EQ(api()->start(&control), PM_SCAN_IO_ERROR);

    EXPECT_EQ(ctl({"offline"}).exitCode, 0);
    EXPECT_EQ(api()->status(), PM_SCAN_NOT_READY);
    EXPECT_EQ(ctl({"online"}).exitCode, 0);
    EXPECT_EQ(api()->status(), 0);

    api()->lamp(4, 1);
    api()->lamp(11, 1);
    ProgramResult shown = ctl({"lamps"});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(shown.output, "4 11\n");

    // Exit code 2 stands for a command line that is not accepted: no command, a missing or extra
    // word, button 0 or 256, an unknown operation, a fault code of 0, an unknown command. A
    // program that could not be started would give -1 and fail the check.
    for (auto bad : std::vector<std::vector<std::string>>{{},
                                                          {"press"},
                                                          {"press", "0"},
                                                          {"press", "256"},
                                                          {"fail", "scan", "-90"},
                                                          {"fail", "start", "0"},
                                                          {"lamps", "extra"},
                                                          {"explode"}})
        EXPECT_EQ(ctl(bad).exitCode, 2);
}

// ---- the glass ------------------------------------------------------------------------------

TEST_F(VirtualScanner, WithoutAUsableGlassItIsNotReadyAndRefusesToWork) {
    // The eight signature bytes are those of a real PNG and the rest is not, so a check of the
    // signature alone would let this file through.
    writeText(folder_->file("garbage.png"), "\x89PNG\r\n\x1a\nthis is no picture at all");
    for (std::string glass :
         {folder_->file("missing.png"), folder_->file("garbage.png"), folder_->path()}) {
        SCOPED_TRACE(glass);
        ScopedEnv env("PAGEMINT_VSCAN_GLASS", glass);
        EXPECT_EQ(api()->initialise(&kDriverVersion), PM_SCAN_NOT_READY);
        for (int op = 0; op < kFaultOpCount; ++op) {
            // End is left out, as it is not expected to answer PM_SCAN_NOT_READY like the others.
            if (op == int(FaultOp::End))
                continue;
            // For Read, callOperation already fails at start and returns its own -54321 instead of
            // a driver code.
            EXPECT_EQ(callOperation(api(), FaultOp(op)),
                      op == int(FaultOp::Read) ? -54321 : PM_SCAN_NOT_READY)
                << faultOpName(FaultOp(op));
        }
    }
    // The loop's ScopedEnv is gone, so the fixture's glass is named again and the driver must
    // recover from the failures.
    EXPECT_EQ(api()->initialise(&kDriverVersion), 0);
}

TEST_F(VirtualScanner, AGlassThatBreaksOffFailsTheTransferNotTheProgram) {
    // A sound header with half its pixel data missing: ready, but the scan cannot start.
    std::string whole = readText(glassPath());
    // The size and resolution stand ahead of the pixel data in a PNG, so the first half of the
    // file keeps them and initialise can succeed.
    writeText(folder_->file("cut.png"), whole.substr(0, whole.size() / 2));
    ScopedEnv env("PAGEMINT_VSCAN_GLASS", folder_->file("cut.png"));
    ASSERT_EQ(api()->initialise(&kDriverVersion), 0);
    PmScanParams params = scanParams(2, 100, 0, 0, 1, 1);
    PmScanControl control{};
    control.params = &params;
    EXPECT_EQ(api()->start(&control), PM_SCAN_IO_ERROR);
}

TEST_F(VirtualScanner, AReplacedGlassIsScannedAfresh) {
    PmScanParams params = scanParams(1, 100, 1.0, 1.5, 0.1, 0.1);
    PmImageSize size = frame(params);
    PmScanControl control{};
    control.params = &params;
    auto scanOnce = [&] {
        EXPECT_EQ(api()->initialise(&kDriverVersion), 0);
        EXPECT_EQ(api()->start(&control), 0);
        Page page = readPage(api(), size, 10);
        api()->end();
        return page.line(5)[5];
    };
    const uint8_t before = scanOnce();
    // The vector is filled with zeros, which makes the whole picture black.
    Picture black{kGlassWidth, kGlassHeight, std::vector<uint8_t>(kGlassWidth * kGlassHeight * 3)};
    writePng(folder_->file("new.png"), black, kGlassDpi);
    // Renaming swaps the finished file into place in one step, so the path does not name a
    // half-written picture at any time.
    ASSERT_EQ(std::rename(folder_->file("new.png").c_str(), glassPath().c_str()), 0);
    // Without a bright pixel beforehand, the 0 below would not prove that the new glass was read.
    EXPECT_GT(before, 100);
    EXPECT_EQ(scanOnce(), 0);
}

// The installation's settings beside the library name the sample glass: a light book page on
// a dark lid, 8.5 x 11.7 inches at 300 dpi.
TEST_F(VirtualScanner, TheInstalledSettingsFindTheSampleGlass) {
    // Both variables are removed, not emptied, so that the driver has to fall back on the settings
    // beside its library.
    ScopedEnv noGlass("PAGEMINT_VSCAN_GLASS", std::nullopt);
    ScopedEnv noIni("PAGEMINT_VSCAN_INI", std::nullopt);
    ASSERT_EQ(api()->initialise(&kDriverVersion), 0);
    PmScannerInfo* info = nullptr;
    ASSERT_EQ(api()->information(&info), 0);
    EXPECT_NEAR(info->sources[0]->maxWidthInches, 8.5, 0.01);
    EXPECT_NEAR(info->sources[0]->maxHeightInches, 11.7, 0.01);

    PmScanParams params = scanParams(1, 50, 0, 0, 8.5, 11.7);
    PmImageSize size = frame(params);
    ASSERT_EQ(size.pixelsPerLine, 425u);
    ASSERT_EQ(size.lines, 585u);
    PmScanControl control{};
    control.params = &params;
    ASSERT_EQ(api()->start(&control), 0);
    // 585 lines in blocks of 58 make ten full blocks and a last one of 5, so a short final request
    // is covered too.
    Page page = readPage(api(), size, 58);
    api()->end();
    ASSERT_EQ(page.result, 0);
    // Averages a square of n x n pixels; x can index the line directly because mode 1 has one byte
    // per pixel.
    auto mean = [&](uint32_t x0, uint32_t y0, uint32_t n) {
        double sum = 0;
        for (uint32_t y = y0; y < y0 + n; ++y)
            for (uint32_t x = x0; x < x0 + n; ++x)
                sum += page.line(y)[x];
        return sum / (n * n);
    };
    EXPECT_LT(mean(2, 2, 10), 60); // the lid
    EXPECT_LT(mean(410, 570, 10), 60);
    // The mean over 100 pixels stays bright even when dark letters fall into the square, where a
    // single pixel might not.
    EXPECT_GT(mean(200, 200, 10), 150); // the page, in the middle of a paragraph
}

} // namespace
} // namespace pm::scanner::test
