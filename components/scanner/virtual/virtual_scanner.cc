// The virtual scanner driver: the scanner driver table over a glass image, with buttons,
// lamps, connection and faults driven through a control folder.
//
// Operations may arrive from the user-interface thread (status, buttons, lamps) and from a
// scan thread (frame size, start, read, end); one lock keeps them apart. The program's
// callbacks are always called with the lock released, on the thread that made the call,
// because a callback may well call back into the driver.
#include "components/scanner/common/control_folder.h"
#include "components/scanner/common/driver_settings.h"
#include "components/scanner/common/driver_table.h"
#include "components/scanner/virtual/device_link.h"
#include "components/scanner/virtual/glass.h"
#include "components/scanner/virtual/scan_session.h"
#include "pagemint/abi/records.h"
#include "pagemint/abi/scanner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

namespace pm::scanner {
namespace {

struct Settings {
    std::string glassPath;
    double glassDpi = 0; // 0: the file's own, else 300
    std::string controlFolder;
    SensorSettings sensor;
    uint32_t lowestDpi = 50;
    uint32_t highestDpi = 1200;
};

// Environment variables win over the ini file. Their paths are used as given, while paths from the
// ini file are resolved beside it.
Settings readSettings() {
    // The function's own address identifies the library it was loaded from, so the default ini
    // file is sought next to the library, not the program.
    const std::string libraryFolder = moduleFolder(reinterpret_cast<const void*>(&readSettings));
    const std::string ini =
        environmentValue("PAGEMINT_VSCAN_INI").value_or(libraryFolder + "/VirtualScanner.ini");
    const std::string iniFolder =
        ini.rfind('/') == std::string::npos ? std::string(".") : ini.substr(0, ini.rfind('/'));
    auto value = [&](const char* key) { return readIniValue(ini, "VirtualScanner", key); };
    Settings s;
    if (auto glass = environmentValue("PAGEMINT_VSCAN_GLASS"))
        s.glassPath = *glass;
    else if (auto glass = value("Glass"))
        s.glassPath = resolveBeside(iniFolder, *glass);
    // An empty Control entry counts as absent and leads to the default folder.
    if (auto control = environmentValue("PAGEMINT_VSCAN_CONTROL"))
        s.controlFolder = *control;
    else if (auto control = value("Control"); control && !control->empty())
        s.controlFolder = resolveBeside(iniFolder, *control);
    else
        s.controlFolder = defaultControlFolder();
    s.glassDpi = double(std::clamp<long>(parseLong(value("GlassDpi"), 0), 0, 9600));
    // Below 8 bits the session's shift by depth - 8 would go negative, and tone entries have 16
    // bits at most.
    s.sensor.inputBitDepth =
        uint32_t(std::clamp<long>(parseLong(value("InputBitDepth"), 16), 8, 16));
    s.sensor.sensorKind = uint32_t(std::clamp<long>(parseLong(value("SensorKind"), 0), 0, 3));
    s.sensor.threshold = uint8_t(std::clamp<long>(parseLong(value("Threshold"), 128), 1, 255));
    s.lowestDpi = uint32_t(std::clamp<long>(parseLong(value("LowestDpi"), 50), 1, 9600));
    // The lower bound is the lowest resolution just read, so the range cannot turn out empty:
    // LowestDpi 600 with HighestDpi 300 gives 600 for both.
    s.highestDpi =
        uint32_t(std::clamp<long>(parseLong(value("HighestDpi"), 1200), s.lowestDpi, 9600));
    return s;
}

// start and read hold their own shared pointer while the lock is open, so end or release can drop
// the driver's pointer without destroying the scan under them.
struct ActiveScan {
    std::unique_ptr<ScanSession> session;
    ScanProgress progress;
    bool stopped = false; // the progress callback asked to stop
};

// The fields are used with `lock` held. `header` and `headerPath` tell which file `glass` was
// decoded from, and `info` points at `source` within the same object.
struct Driver {
    std::mutex lock;
    Settings settings;
    bool ready = false;
    std::optional<GlassHeader> header;
    std::string headerPath;
    std::shared_ptr<const Glass> glass; // decoded on the first scan of this glass
    ScannerLimits limits;
    PmScanSourceInfo source{};
    PmScannerInfo info{};
    DeviceLink link;
    PmButtonCallbackFn buttonCallback = nullptr;
    std::shared_ptr<ActiveScan> scan; // shared: a callback runs outside the lock
};

// Built on first use and shared by all operations, so the records handed out by information stay
// at one address.
Driver& driver() {
    static Driver d;
    return d;
}

using Lock = std::unique_lock<std::mutex>;

// Common entry of the operations that need a scanner: pending control lines, then a planted
// fault, then readiness and the connection.
int32_t enter(Driver& d, FaultOp op) {
    d.link.sync();
    if (auto fault = d.link.takeFault(op))
        return *fault;
    if (!d.ready || !d.link.online())
        return PM_SCAN_NOT_READY;
    return 0;
}

// Presses collected while a program callback is registered go to it, outside the lock.
void deliverButtons(Lock& held, Driver& d) {
    PmButtonCallbackFn callback = d.buttonCallback;
    if (!callback)
        return;
    // The codes are moved to a local list first, because the link may not be used after unlocking.
    std::vector<uint8_t> codes = d.link.takeButtons();
    held.unlock();
    for (uint8_t code : codes)
        callback(2, code);
}

// Needs d.header to be set. A configured resolution wins over the file's own, which is rounded so
// that 299.9994 counts as 300; a glass 2550 pixels wide is then 8.5 inches.
void fillInformation(Driver& d) {
    const double dpi = d.settings.glassDpi > 0 ? d.settings.glassDpi
                       : d.header->dpi > 0     ? std::round(d.header->dpi)
                                               : 300.0;
    d.limits.glassDpi = dpi;
    d.limits.glassWidthInches = d.header->width / dpi;
    d.limits.glassHeightInches = d.header->height / dpi;
    d.limits.lowestDpi = d.settings.lowestDpi;
    d.limits.highestDpi = d.settings.highestDpi;
    d.source = PmScanSourceInfo{};
    d.source.size = sizeof(PmScanSourceInfo);
    d.source.inputBitDepth = d.settings.sensor.inputBitDepth;
    d.source.sensorKind = d.settings.sensor.sensorKind;
    d.source.lowestDpi = d.settings.lowestDpi;
    d.source.highestDpi = d.settings.highestDpi;
    d.source.maxWidthInches = d.limits.glassWidthInches;
    d.source.maxHeightInches = d.limits.glassHeightInches;
    d.info = PmScannerInfo{};
    // The assignment above cleared the pointer, so it has to be set again each time.
    d.info.sources[0] = &d.source;
}

int32_t initialise(const PmVersion* version) {
    Driver& d = driver();
    Lock held(d.lock);
    if (!version || version->v[0] != 1 || version->v[1] != 0 || version->v[2] != 0 ||
        version->v[3] != 2)
        return PM_SCAN_BAD_ARGUMENT;
    d.settings = readSettings();
    d.link.attach(d.settings.controlFolder);
    d.link.sync();
    // Cleared before the checks that can fail, so a failed repeat call leaves the scanner not
    // ready even if it was ready before.
    d.ready = false;
    if (auto fault = d.link.takeFault(FaultOp::Init))
        return *fault;
    if (!d.link.online())
        return PM_SCAN_NOT_READY;
    auto header = d.settings.glassPath.empty() ? std::nullopt : probeGlass(d.settings.glassPath);
    if (!header)
        return PM_SCAN_NOT_READY;
    // The decoded image survives a repeated call as long as the path and header are unchanged,
    // which saves decoding it again.
    if (!d.header || !(*header == *d.header) || d.headerPath != d.settings.glassPath)
        d.glass.reset();
    d.header = header;
    d.headerPath = d.settings.glassPath;
    if (!d.scan) // a running scan keeps the frame it was started with
        fillInformation(d);
    d.ready = true;
    // Comes last because it may release the lock; `ready` is already set, so a callback can use
    // the driver at once.
    deliverButtons(held, d);
    return 0;
}

// Works in any state, without control lines or faults. A call waiting in a progress callback keeps
// its scan alive and finds on return that the driver no longer holds it.
int32_t release() {
    Driver& d = driver();
    Lock held(d.lock);
    d.scan.reset();
    d.glass.reset();
    d.buttonCallback = nullptr;
    d.ready = false;
    return 0;
}

// The caller gets a pointer to the driver's own record, not a copy; a later initialise may rewrite
// it in place.
int32_t information(PmScannerInfo** info) {
    Driver& d = driver();
    Lock held(d.lock);
    if (int32_t result = enter(d, FaultOp::Info))
        return result;
    if (!info)
        return PM_SCAN_BAD_ARGUMENT;
    *info = &d.info;
    return 0;
}

int32_t frameSize(const PmScanParams* params, PmImageSize* size) {
    Driver& d = driver();
    Lock held(d.lock);
    if (int32_t result = enter(d, FaultOp::Frame))
        return result;
    if (!params || !size)
        return PM_SCAN_BAD_ARGUMENT;
    Frame frame;
    // start uses the same function and limits, so the sizes given here match the scan for equal
    // parameters.
    if (int32_t result = computeFrame(*params, d.limits, frame))
        return result;
    size->pixelsPerLine = frame.pixels;
    size->bytesPerLine = frame.bytesPerLine;
    size->lines = frame.lines;
    return 0;
}

int32_t start(const PmScanControl* control) {
    Driver& d = driver();
    Lock held(d.lock);
    if (int32_t result = enter(d, FaultOp::Start))
        return result;
    if (!control || !control->params)
        return PM_SCAN_BAD_ARGUMENT;
    if (d.scan)
        return PM_SCAN_BUSY;
    Frame frame;
    if (int32_t result = computeFrame(*control->params, d.limits, frame))
        return result;
    // A copy, so the grey source chosen for this scan does not alter the settings for the next
    // one.
    SensorSettings sensor = d.settings.sensor;
    if (frame.mode != ColourMode::Colour) {
        if (control->sensorKind > 3)
            return PM_SCAN_BAD_ARGUMENT;
        sensor.sensorKind = control->sensorKind;
    }
    try {
        // The program frees its tone table as soon as the scan has started: keep a copy.
        std::vector<uint16_t> tone;
        // The caller's table must hold this many entries: 3 * 65536 = 196608 for colour at 16
        // bits. A null table means no tone correction.
        if (control->toneTable) {
            size_t channels = frame.mode == ColourMode::Colour ? 3 : 1;
            size_t entries = size_t(1) << sensor.inputBitDepth;
            tone.assign(control->toneTable, control->toneTable + channels * entries);
        }
        // Decoding is put off until a scan needs it, and the image is then kept for later scans.
        if (!d.glass)
            d.glass = loadGlass(d.settings.glassPath);
        if (!d.glass || d.glass->width != d.header->width || d.glass->height != d.header->height) {
            d.glass.reset(); // replaced or damaged since it was probed
            return PM_SCAN_IO_ERROR;
        }
        // The scan is stored in the driver only when complete, so running out of memory leaves no
        // half-built scan that would make the next start report busy.
        auto scan = std::make_shared<ActiveScan>();
        scan->session = std::make_unique<ScanSession>(frame, d.glass, d.limits.glassDpi, sensor,
                                                      std::move(tone));
        scan->progress = ScanProgress(control->progress);
        d.scan = std::move(scan);
    } catch (const std::bad_alloc&) {
        return PM_SCAN_NO_MEMORY;
    }
    std::shared_ptr<ActiveScan> scan = d.scan;
    const uint32_t lines = scan->session->remaining();
    held.unlock();
    // If warmUp asks to stop, linesLeft is not called.
    bool goOn = scan->progress.warmUp() && scan->progress.linesLeft(lines);
    held.lock();
    // While the lock was open the scan may have been ended and another begun, so only this very
    // scan is dropped.
    if (!goOn && d.scan == scan) {
        d.scan.reset();
        return PM_SCAN_CANCELLED;
    }
    return 0;
}

int32_t read(uint8_t* destination, uint32_t byteCount, uint32_t* lines) {
    Driver& d = driver();
    Lock held(d.lock);
    // Set before the checks, so every early return reports zero lines.
    if (lines)
        *lines = 0;
    if (int32_t result = enter(d, FaultOp::Read))
        return result;
    if (!destination || !lines || !d.scan)
        return PM_SCAN_BAD_ARGUMENT;
    std::shared_ptr<ActiveScan> scan = d.scan;
    // A stop is remembered: further reads are refused until end or release removes the scan.
    if (scan->stopped)
        return PM_SCAN_CANCELLED;
    const uint32_t bytesPerLine = scan->session->frame().bytesPerLine;
    // Only whole lines are delivered. With 7652 bytes per line, a buffer of 32768 bytes takes 4
    // lines and the rest stays unused. A count of 0 means a buffer shorter than one line or a scan
    // already read to its end.
    const uint32_t count = std::min(byteCount / bytesPerLine, scan->session->remaining());
    if (count == 0)
        return PM_SCAN_BAD_ARGUMENT;
    scan->session->readLines(destination, count);
    *lines = count;
    const uint32_t remaining = scan->session->remaining();
    held.unlock();
    bool goOn = scan->progress.linesLeft(remaining);
    held.lock();
    // The lines just read stay in the buffer and in `*lines` even when the callback stops the
    // scan.
    if (!goOn && d.scan == scan) {
        scan->stopped = true;
        return PM_SCAN_CANCELLED;
    }
    return 0;
}

// Skips enter, so a scan can be closed while the scanner is offline. The scan is removed before
// the fault is looked up, so even a planted failure leaves the driver free for a new start.
int32_t end() {
    Driver& d = driver();
    Lock held(d.lock);
    d.link.sync();
    std::shared_ptr<ActiveScan> scan = std::move(d.scan);
    const int32_t result = d.link.takeFault(FaultOp::End).value_or(0);
    held.unlock();
    if (scan)
        scan->progress.finished();
    return result;
}

int32_t pollButton(uint32_t* code) {
    Driver& d = driver();
    Lock held(d.lock);
    if (code)
        *code = 0;
    if (int32_t result = enter(d, FaultOp::Poll))
        return result;
    if (!code)
        return PM_SCAN_BAD_ARGUMENT;
    // With a callback registered, presses go there and `*code` stays 0; otherwise each poll takes
    // one press.
    if (d.buttonCallback) {
        deliverButtons(held, d);
        return 0;
    }
    if (auto button = d.link.popButton())
        *code = *button;
    return 0;
}

int32_t status() {
    Driver& d = driver();
    Lock held(d.lock);
    if (int32_t result = enter(d, FaultOp::Status))
        return result;
    // Polling the status is also a moment when waiting presses reach the callback.
    deliverButtons(held, d);
    return 0;
}

int32_t lamp(uint32_t lampId, uint32_t state) {
    Driver& d = driver();
    Lock held(d.lock);
    if (int32_t result = enter(d, FaultOp::Lamp))
        return result;
    return d.link.setLamp(lampId, state);
}

// There is no readiness check, so a callback can be set before initialise. Presses already
// collected reach it at the next successful initialise, status or pollButton.
int32_t buttonCallback(PmButtonCallbackFn callback, int32_t, int32_t enable) {
    Driver& d = driver();
    Lock held(d.lock);
    return SetButtonCallback(d.buttonCallback, callback, enable);
}

} // namespace
} // namespace pm::scanner

PM_SCANNER_DRIVER_TABLE()
