// The SANE driver: the scanner driver table over a scanner reached through libsane.
//
// The device is the one named by $PAGEMINT_SANE_DEVICE or by Device= in SaneScanner.ini
// beside this library, else the first local device SANE finds. Scan mode, depth, resolution
// and area become SANE's standard options; lines arrive in whatever form the backend sends
// and leave in the program's layout, cut or padded with white to the frame promised by the
// frame-size operation, since the program sizes its image by that promise. Hardware buttons
// are the backend's read-only sensor options; a press is a change from 0 to non-zero.
//
// libsane is not thread-safe and the program calls from two threads, so every operation
// holds one lock; the program's callbacks are called with it released.
#include "components/scanner/common/driver_settings.h"
#include "components/scanner/common/driver_table.h"
#include "components/scanner/common/scan_lines.h"
#include "components/scanner/sane/sane_lines.h"
#include "components/scanner/sane/sane_options.h"
#include "pagemint/abi/records.h"
#include "pagemint/abi/scanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <set>

namespace pm::scanner {
namespace {

constexpr double kMillimetresPerInch = 25.4;

struct Sensor {
    SANE_Int option;
    uint8_t code;
    SANE_Word last;
};

struct ActiveScan {
    std::unique_ptr<LineConverter> converter;
    SourceFormat source;
    uint32_t lines = 0; // promised
    uint32_t delivered = 0;
    uint32_t bytesPerLine = 0;
    std::vector<uint8_t> staging;
    bool sourceEnded = false;
    bool stopped = false;
    ScanProgress progress;
};

struct Promise {
    PmScanParams params{};
    uint32_t pixels = 0;
    uint32_t lines = 0;
};

struct Driver {
    std::mutex lock;
    bool saneUp = false;
    SANE_Handle handle = nullptr;
    PmScanSourceInfo source{};
    PmScannerInfo info{};
    uint8_t threshold = 128;
    std::vector<Sensor> sensors;
    std::deque<uint8_t> buttons;
    std::set<uint32_t> lamps;
    PmButtonCallbackFn buttonCallback = nullptr;
    std::shared_ptr<ActiveScan> scan;
    std::optional<Promise> promise;
};

Driver& driver() {
    static Driver d;
    return d;
}

using Lock = std::unique_lock<std::mutex>;

int32_t fromSane(SANE_Status status) {
    switch (status) {
    case SANE_STATUS_GOOD:
        return 0;
    case SANE_STATUS_CANCELLED:
        return PM_SCAN_CANCELLED;
    case SANE_STATUS_DEVICE_BUSY:
        return PM_SCAN_BUSY;
    case SANE_STATUS_NO_MEM:
        return PM_SCAN_NO_MEMORY;
    case SANE_STATUS_JAMMED:
    case SANE_STATUS_NO_DOCS:
    case SANE_STATUS_COVER_OPEN:
    case SANE_STATUS_ACCESS_DENIED:
        return PM_SCAN_NOT_READY;
    case SANE_STATUS_INVAL:
    case SANE_STATUS_UNSUPPORTED:
        return PM_SCAN_BAD_ARGUMENT;
    default:
        return PM_SCAN_IO_ERROR;
    }
}

std::string settingsFile() {
    return environmentValue("PAGEMINT_SANE_INI")
        .value_or(moduleFolder(reinterpret_cast<const void*>(&settingsFile)) + "/SaneScanner.ini");
}

bool containsWord(std::string text, std::initializer_list<const char*> words) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return std::any_of(words.begin(), words.end(),
                       [&](const char* w) { return text.find(w) != std::string::npos; });
}

void closeDevice(Driver& d) {
    if (d.handle) {
        if (d.scan)
            sane_cancel(d.handle);
        sane_close(d.handle);
    }
    d.handle = nullptr;
    d.scan.reset();
    d.promise.reset();
    d.sensors.clear();
}

bool openDevice(Driver& d) {
    const std::string ini = settingsFile();
    std::string name = environmentValue("PAGEMINT_SANE_DEVICE")
                           .value_or(readIniValue(ini, "SaneScanner", "Device").value_or(""));
    if (name.empty()) {
        const SANE_Device** devices = nullptr;
        if (sane_get_devices(&devices, SANE_TRUE) != SANE_STATUS_GOOD || !devices || !devices[0] ||
            !devices[0]->name)
            return false;
        name = devices[0]->name;
    }
    if (sane_open(name.c_str(), &d.handle) != SANE_STATUS_GOOD || !d.handle) {
        d.handle = nullptr;
        return false;
    }
    SaneOptions options(d.handle);
    d.source = PmScanSourceInfo{};
    d.source.size = sizeof(PmScanSourceInfo);
    auto depths = options.numberList(SANE_NAME_BIT_DEPTH);
    d.source.inputBitDepth = std::count(depths.begin(), depths.end(), 16.0) ? 16 : 8;
    d.source.sensorKind = 0;
    auto dpi = options.range(SANE_NAME_SCAN_RESOLUTION).value_or(OptionRange{75, 600});
    d.source.lowestDpi = uint32_t(std::max(1.0, std::ceil(dpi.low)));
    d.source.highestDpi = std::max(d.source.lowestDpi, uint32_t(std::floor(dpi.high)));
    auto width = options.range(SANE_NAME_SCAN_BR_X);
    auto height = options.range(SANE_NAME_SCAN_BR_Y);
    d.source.maxWidthInches = width ? width->high / kMillimetresPerInch : 8.5;
    d.source.maxHeightInches = height ? height->high / kMillimetresPerInch : 11.7;
    d.info = PmScannerInfo{};
    d.info.sources[0] = &d.source;
    d.threshold = uint8_t(
        std::clamp<long>(parseLong(readIniValue(ini, "SaneScanner", "Threshold"), 128), 1, 255));

    // Buttons: a code from [Buttons] by option name, else the sensor's place in the list.
    const auto sensors = options.sensors();
    for (size_t i = 0; i < sensors.size(); ++i) {
        const char* optionName = options.descriptor(sensors[i])->name;
        long code = parseLong(readIniValue(ini, "Buttons", optionName), long(i + 1));
        if (code < 1 || code > 255)
            continue;
        d.sensors.push_back({sensors[i], uint8_t(code), options.readWord(sensors[i]).value_or(0)});
    }
    return true;
}

// Reads the sensors; a press is a change from 0 to non-zero since the last reading.
void pollSensors(Driver& d) {
    if (!d.handle || d.scan)
        return;
    SaneOptions options(d.handle);
    for (Sensor& sensor : d.sensors) {
        SANE_Word now = options.readWord(sensor.option).value_or(sensor.last);
        if (now != 0 && sensor.last == 0 && d.buttons.size() < 64)
            d.buttons.push_back(sensor.code);
        sensor.last = now;
    }
}

void deliverButtons(Lock& held, Driver& d) {
    PmButtonCallbackFn callback = d.buttonCallback;
    if (!callback)
        return;
    std::vector<uint8_t> codes(d.buttons.begin(), d.buttons.end());
    d.buttons.clear();
    held.unlock();
    for (uint8_t code : codes)
        callback(2, code);
}

bool alive(Driver& d) {
    SANE_Int count = 0;
    return d.handle && (d.scan || sane_control_option(d.handle, 0, SANE_ACTION_GET_VALUE, &count,
                                                      nullptr) == SANE_STATUS_GOOD);
}

struct Plan {
    ColourMode mode = ColourMode::Colour;
    double width = 0, height = 0; // inches after clipping to the glass
};

// Sets mode, depth, resolution and area for a scan; `toned` asks for the depth that a tone
// table for the scanner is meant for, and for black and white made from grey so that the
// table applies before the threshold.
int32_t applyParams(Driver& d, const PmScanParams& p, bool toned, Plan& plan) {
    if (p.colourMode > 2)
        return PM_SCAN_BAD_ARGUMENT;
    plan.mode = static_cast<ColourMode>(p.colourMode);
    const uint32_t xdpi = p.xdpi, ydpi = p.ydpi;
    const double left = p.left, top = p.top, width = p.width, height = p.height;
    if (p.bitsPerPixel != bitsForMode(plan.mode) || xdpi != ydpi || xdpi < d.source.lowestDpi ||
        xdpi > d.source.highestDpi || !std::isfinite(left) || !std::isfinite(top) ||
        !std::isfinite(width) || !std::isfinite(height) || left < -1e-6 || top < -1e-6 ||
        width <= 0 || height <= 0 || left >= d.source.maxWidthInches ||
        top >= d.source.maxHeightInches)
        return PM_SCAN_BAD_ARGUMENT;
    plan.width = std::min(width, d.source.maxWidthInches - std::max(left, 0.0));
    plan.height = std::min(height, d.source.maxHeightInches - std::max(top, 0.0));

    SaneOptions options(d.handle);
    const auto modes = options.stringList(SANE_NAME_SCAN_MODE);
    const auto depths = options.numberList(SANE_NAME_BIT_DEPTH);
    auto pick = [&](std::initializer_list<const char*> words,
                    std::initializer_list<const char*> unwanted) -> std::string {
        for (const std::string& m : modes)
            if (containsWord(m, words) && !containsWord(m, unwanted))
                return m;
        return {};
    };
    const std::string colour = pick({"color", "colour"}, {"lineart", "halftone"});
    const std::string grey = pick({"gray", "grey"}, {});
    const std::string lineart = pick({"lineart", "binary", "black"}, {"color", "colour"});
    const bool hasOne = std::count(depths.begin(), depths.end(), 1.0) > 0;
    std::string mode;
    double depth = d.source.inputBitDepth == 16 && toned ? 16 : 8;
    if (plan.mode == ColourMode::Colour)
        mode = colour;
    else if (plan.mode == ColourMode::Grey || toned)
        mode = grey;
    else if (!lineart.empty()) {
        mode = lineart;
        depth = 1;
    } else if (hasOne) {
        mode = grey;
        depth = 1;
    } else
        mode = grey;
    if (!mode.empty()) {
        if (SANE_Status s = options.setString(SANE_NAME_SCAN_MODE, mode); s != SANE_STATUS_GOOD)
            return fromSane(s);
    }
    if (!depths.empty())
        options.setNumber(SANE_NAME_BIT_DEPTH, depth);
    if (SANE_Status s = options.setNumber(SANE_NAME_SCAN_RESOLUTION, xdpi);
        s != SANE_STATUS_GOOD && s != SANE_STATUS_UNSUPPORTED)
        return fromSane(s);
    // Corners in millimetres; the top-left goes to its least first so that no intermediate
    // area is empty.
    const double mm = kMillimetresPerInch;
    options.setNumber(SANE_NAME_SCAN_TL_X, 0);
    options.setNumber(SANE_NAME_SCAN_TL_Y, 0);
    options.setNumber(SANE_NAME_SCAN_BR_X, (std::max(left, 0.0) + plan.width) * mm);
    options.setNumber(SANE_NAME_SCAN_BR_Y, (std::max(top, 0.0) + plan.height) * mm);
    options.setNumber(SANE_NAME_SCAN_TL_X, std::max(left, 0.0) * mm);
    options.setNumber(SANE_NAME_SCAN_TL_Y, std::max(top, 0.0) * mm);
    return 0;
}

// The frame as the backend predicts it; a backend that cannot tell its lines (a hand
// scanner) gets them from the area.
int32_t predictFrame(Driver& d, const Plan& plan, uint32_t ydpi, Promise& promise) {
    SANE_Parameters sp{};
    if (SANE_Status s = sane_get_parameters(d.handle, &sp); s != SANE_STATUS_GOOD)
        return fromSane(s);
    if (sp.pixels_per_line <= 0)
        return PM_SCAN_IO_ERROR;
    promise.pixels = uint32_t(sp.pixels_per_line);
    promise.lines = sp.lines > 0 ? uint32_t(sp.lines)
                                 : uint32_t(std::max(1.0, std::floor(plan.height * ydpi + 0.5)));
    return 0;
}

int32_t initialise(const PmVersion* version) {
    Driver& d = driver();
    Lock held(d.lock);
    if (!version || version->v[0] != 1 || version->v[1] != 0 || version->v[2] != 0 ||
        version->v[3] != 2)
        return PM_SCAN_BAD_ARGUMENT;
    if (!d.saneUp) {
        SANE_Int saneVersion = 0;
        if (sane_init(&saneVersion, nullptr) != SANE_STATUS_GOOD)
            return PM_SCAN_NOT_READY;
        d.saneUp = true;
    }
    if (d.handle && !alive(d))
        closeDevice(d);
    if (!d.handle && !openDevice(d))
        return PM_SCAN_NOT_READY;
    pollSensors(d);
    deliverButtons(held, d);
    return 0;
}

int32_t release() {
    Driver& d = driver();
    Lock held(d.lock);
    closeDevice(d);
    if (d.saneUp)
        sane_exit();
    d.saneUp = false;
    d.buttons.clear();
    d.lamps.clear();
    d.buttonCallback = nullptr;
    return 0;
}

int32_t information(PmScannerInfo** info) {
    Driver& d = driver();
    Lock held(d.lock);
    if (!d.handle)
        return PM_SCAN_NOT_READY;
    if (!info)
        return PM_SCAN_BAD_ARGUMENT;
    *info = &d.info;
    return 0;
}

int32_t frameSize(const PmScanParams* params, PmImageSize* size) {
    Driver& d = driver();
    Lock held(d.lock);
    if (!d.handle)
        return PM_SCAN_NOT_READY;
    if (!params || !size)
        return PM_SCAN_BAD_ARGUMENT;
    if (d.scan)
        return PM_SCAN_BUSY;
    Plan plan;
    Promise promise;
    promise.params = *params;
    if (int32_t r = applyParams(d, *params, false, plan))
        return r;
    if (int32_t r = predictFrame(d, plan, params->ydpi, promise))
        return r;
    d.promise = promise;
    size->pixelsPerLine = promise.pixels;
    size->bytesPerLine = uint32_t(storedBytesPerLine(plan.mode, promise.pixels));
    size->lines = promise.lines;
    return 0;
}

int32_t start(const PmScanControl* control) {
    Driver& d = driver();
    Lock held(d.lock);
    if (!d.handle)
        return PM_SCAN_NOT_READY;
    if (!control || !control->params)
        return PM_SCAN_BAD_ARGUMENT;
    if (d.scan)
        return PM_SCAN_BUSY;
    const PmScanParams& params = *control->params;
    Plan plan;
    if (int32_t r = applyParams(d, params, control->toneTable != nullptr, plan))
        return r;
    // Keep the frame promised for these parameters; predict one for others.
    Promise promise;
    if (d.promise && std::memcmp(&d.promise->params, &params, sizeof params) == 0)
        promise = *d.promise;
    else if (int32_t r = predictFrame(d, plan, params.ydpi, promise))
        return r;
    if (plan.mode != ColourMode::Colour && control->sensorKind > 3)
        return PM_SCAN_BAD_ARGUMENT;

    if (SANE_Status s = sane_start(d.handle); s != SANE_STATUS_GOOD)
        return fromSane(s);
    SANE_Parameters sp{};
    if (sane_get_parameters(d.handle, &sp) != SANE_STATUS_GOOD ||
        (sp.format != SANE_FRAME_GRAY && sp.format != SANE_FRAME_RGB) ||
        (sp.depth != 1 && sp.depth != 8 && sp.depth != 16) || sp.bytes_per_line <= 0 ||
        sp.pixels_per_line <= 0) {
        sane_cancel(d.handle);
        return PM_SCAN_IO_ERROR;
    }
    try {
        auto scan = std::make_shared<ActiveScan>();
        scan->source = {sp.format == SANE_FRAME_RGB, sp.depth, uint32_t(sp.pixels_per_line),
                        uint32_t(sp.bytes_per_line)};
        TargetFormat target;
        target.mode = plan.mode;
        target.pixels = promise.pixels;
        target.bytesPerLine = uint32_t(storedBytesPerLine(plan.mode, promise.pixels));
        target.sensorKind = plan.mode == ColourMode::Colour ? 0 : control->sensorKind;
        target.threshold = d.threshold;
        if (control->toneTable) {
            // The program frees its table once the scan has started: keep a copy.
            target.toneDepth = d.source.inputBitDepth;
            size_t channels = plan.mode == ColourMode::Colour ? 3 : 1;
            target.tone.assign(control->toneTable,
                               control->toneTable + (channels << target.toneDepth));
        }
        scan->bytesPerLine = target.bytesPerLine;
        scan->converter = std::make_unique<LineConverter>(scan->source, std::move(target));
        scan->lines = promise.lines;
        scan->staging.resize(scan->source.bytesPerLine);
        scan->progress = ScanProgress(control->progress);
        d.scan = std::move(scan);
    } catch (const std::bad_alloc&) {
        sane_cancel(d.handle);
        return PM_SCAN_NO_MEMORY;
    }
    std::shared_ptr<ActiveScan> scan = d.scan;
    held.unlock();
    bool goOn = scan->progress.warmUp() && scan->progress.linesLeft(scan->lines);
    held.lock();
    if (!goOn && d.scan == scan) {
        sane_cancel(d.handle);
        d.scan.reset();
        return PM_SCAN_CANCELLED;
    }
    return 0;
}

// One whole source line into the staging buffer; SANE_STATUS_EOF at the end of the data.
SANE_Status readSourceLine(SANE_Handle handle, ActiveScan& scan) {
    size_t have = 0;
    while (have < scan.staging.size()) {
        SANE_Int got = 0;
        SANE_Status s = sane_read(handle, scan.staging.data() + have,
                                  SANE_Int(scan.staging.size() - have), &got);
        if (s != SANE_STATUS_GOOD)
            return s;
        have += size_t(std::max(got, 0));
    }
    return SANE_STATUS_GOOD;
}

int32_t read(uint8_t* destination, uint32_t byteCount, uint32_t* lines) {
    Driver& d = driver();
    Lock held(d.lock);
    if (lines)
        *lines = 0;
    if (!d.handle)
        return PM_SCAN_NOT_READY;
    if (!destination || !lines || !d.scan)
        return PM_SCAN_BAD_ARGUMENT;
    std::shared_ptr<ActiveScan> scan = d.scan;
    if (scan->stopped)
        return PM_SCAN_CANCELLED;
    const uint32_t count = std::min(byteCount / scan->bytesPerLine, scan->lines - scan->delivered);
    if (count == 0)
        return PM_SCAN_BAD_ARGUMENT;
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t* out = lineSlot(destination, count, k, scan->bytesPerLine);
        SANE_Status s = scan->sourceEnded ? SANE_STATUS_EOF : readSourceLine(d.handle, *scan);
        if (s == SANE_STATUS_GOOD) {
            scan->converter->convert(scan->staging.data(), out);
        } else if (s == SANE_STATUS_EOF) {
            scan->sourceEnded = true; // fewer lines than predicted: the rest is white
            scan->converter->white(out);
        } else {
            return fromSane(s);
        }
    }
    scan->delivered += count;
    *lines = count;
    const uint32_t remaining = scan->lines - scan->delivered;
    held.unlock();
    bool goOn = scan->progress.linesLeft(remaining);
    held.lock();
    if (!goOn && d.scan == scan) {
        scan->stopped = true;
        sane_cancel(d.handle);
        return PM_SCAN_CANCELLED;
    }
    return 0;
}

// A frame read to its last promised line is read on to the backend's end of data, as SANE
// frontends do, so that the device finishes the page rather than being broken off. A backend
// with much more to send than it predicted is broken off after a few lines.
void finishFrame(SANE_Handle handle, ActiveScan& scan) {
    if (scan.sourceEnded || scan.stopped || scan.delivered < scan.lines)
        return;
    for (int extra = 0; extra < 16; ++extra)
        if (readSourceLine(handle, scan) != SANE_STATUS_GOOD)
            return;
}

int32_t end() {
    Driver& d = driver();
    Lock held(d.lock);
    std::shared_ptr<ActiveScan> scan = std::move(d.scan);
    if (scan && d.handle) {
        finishFrame(d.handle, *scan);
        sane_cancel(d.handle);
    }
    held.unlock();
    if (scan)
        scan->progress.finished();
    return 0;
}

int32_t pollButton(uint32_t* code) {
    Driver& d = driver();
    Lock held(d.lock);
    if (code)
        *code = 0;
    if (!d.handle)
        return PM_SCAN_NOT_READY;
    if (!code)
        return PM_SCAN_BAD_ARGUMENT;
    pollSensors(d);
    if (d.buttonCallback) {
        deliverButtons(held, d);
        return 0;
    }
    if (!d.buttons.empty()) {
        *code = d.buttons.front();
        d.buttons.pop_front();
    }
    return 0;
}

int32_t status() {
    Driver& d = driver();
    Lock held(d.lock);
    if (!alive(d))
        return PM_SCAN_NOT_READY;
    pollSensors(d);
    deliverButtons(held, d);
    return 0;
}

// SANE has no interface to a scanner's indicator lamps: the driver keeps their state.
int32_t lamp(uint32_t lampId, uint32_t state) {
    Driver& d = driver();
    Lock held(d.lock);
    if (!d.handle)
        return PM_SCAN_NOT_READY;
    if (lampId == 255 && state == 0)
        d.lamps.clear();
    else if (lampId >= 1 && lampId <= 254 && state <= 1)
        state ? (void)d.lamps.insert(lampId) : (void)d.lamps.erase(lampId);
    else
        return PM_SCAN_BAD_ARGUMENT;
    return 0;
}

int32_t buttonCallback(PmButtonCallbackFn callback, int32_t, int32_t enable) {
    Driver& d = driver();
    Lock held(d.lock);
    return SetButtonCallback(d.buttonCallback, callback, enable);
}

} // namespace
} // namespace pm::scanner

PM_SCANNER_DRIVER_TABLE()
