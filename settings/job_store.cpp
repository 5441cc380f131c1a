// Loading and saving the seven jobs.
//
// A load reads into `CurrentJob` and then stores it into the job's record; a save copies the
// record into `CurrentJob` and writes that out, so both leave `CurrentJob` holding the job.
// Values the installation writes without a default in the store's tables get the defaults of
// the scan settings dialog's "Default" button and the empty text, so a damaged or partial
// tree never leaves one job holding another job's values.
#include <filesystem>
#include <string>

#include "platform/core/system.h"
#include "settings/registry_values.h"
#include "settings/settings_store.h"

namespace pm {

namespace {

// Used when a resolution is missing, zero or negative; ReadResolution still clamps it, so a
// scanner with a highest of 200 dpi gets 200.
constexpr uint32_t kDefaultResolution = 300;
constexpr int32_t kDefaultGamma = 100;
// Applies only when "PreFix" cannot be read. An empty text that reads successfully stays empty,
// and CheckPrefix then refuses the run unless the purpose is COPY or Sorell.
constexpr const char* kDefaultPrefix = "Image";

// Joins the job's key word and `leaf` with one backslash. The leaf may hold further levels, as
// "Default\\Color" does.
std::string JobKeyPath(JobType type, std::string_view leaf) {
    std::string path(JobKeyWord(type));
    path += '\\';
    path += leaf;
    return path;
}

// Cuts to the low word and does not saturate: 0x10008 becomes 8, not 65535.
uint16_t Low16(uint32_t value) {
    return static_cast<uint16_t>(value & 0xFFFF);
}

// Fills values shared by all jobs, partly in `info` and partly in `program`. If the key does not
// open, both keep what they held, and LoadJobSettings still marks the values as loaded, so there
// is no second try in this process.
void ReadRunWideValues(const reg::Key& product, JobInfo& info, ProgramSettings& program) {
    reg::Key key = product.openSubKey("Default Job Info", reg::Access::Read);
    if (!key)
        return;
    // The current value is the fallback here, so a missing limit keeps the 30 and 1 that
    // ProgramSettings starts with.
    program.continueScanMax = ReadNumber(key, "continue scan Max", program.continueScanMax);
    program.continueScanMin = ReadNumber(key, "continue scan Min", program.continueScanMin);
    // The registry number is unsigned and the crop edges are signed: a stored 0xFFFFFFFF becomes
    // -1.
    info.cropLeft = static_cast<int32_t>(ReadNumber(key, "Crop-Left", info.cropLeft));
    info.cropTop = static_cast<int32_t>(ReadNumber(key, "Crop-Top", info.cropTop));
    info.cropRight = static_cast<int32_t>(ReadNumber(key, "Crop-Right", info.cropRight));
    info.cropBottom = static_cast<int32_t>(ReadNumber(key, "Crop-Bottom", info.cropBottom));
    // The frame may reach the whole glass, whatever the installation wrote.
    if (program.glassWidth > 0)
        info.cropRight = program.glassWidth;
    if (program.glassHeight > 0)
        info.cropBottom = program.glassHeight;
    program.asiaEdition = ReadNumber(key, "Asia installshield", 0);
    // The mask comes before the test, so 0x10002 is judged as 2. A number that is no job type
    // becomes 0, which keeps `info.purpose` usable as a job number in later comparisons.
    const uint32_t purpose = ReadNumber(key, "Purpose", 0) & 0xFFFF;
    info.purpose = IsJobType(static_cast<int>(purpose)) ? static_cast<uint16_t>(purpose) : 0;
    program.fourCountryEdition = ReadNumber(key, "Four_Country", 0);
    // The position in this table is the job type's number, because entry i fills `jobEnabled[i]`.
    // Reordering it would switch the wrong jobs on or off.
    static constexpr const char* kUtilities[kJobTypeCount] = {
        "Pdf Utility",  "Ocr Utility",   "File Utility",  "Scan Utility",
        "Copy Utility", "Email Utility", "Sorell Utility"};
    // A missing value counts as enabled, but a stored value enables the job only when it is
    // exactly 1; 0 and 2 both disable it.
    for (int i = 0; i < kJobTypeCount; ++i)
        program.jobEnabled[i] = ReadNumber(key, kUtilities[i], 1) == 1;
    info.hanPdfq = ReadNumber(key, "Han PDFQ", 8);
    info.hanOcrLanguage = ReadNumber(key, "Han Ocr Language", 0);
    program.hanDefaultLanguage = ReadNumber(key, "Han Default Ocr Language", 0);
    program.abbyyDefaultLanguage = ReadNumber(key, "Abbyy Default Ocr Language", 0);
    info.abbyyOcrLanguage = ReadNumber(key, "Abbyy Ocr Language", 36);
}

// Fills `job` from the job's "Default Job Info" key. LoadJobSettings passes `CurrentJob`, which
// may still hold the job loaded before, so a field added here needs an assignment for the missing
// case too. Mode is the one value deliberately left alone.
void ReadJobValues(const reg::Key& key, JobSettings& job, const ProgramSettings& program) {
    // ReadText leaves the field untouched when it fails, so the empty text has to be set
    // explicitly. The other texts below follow the same pattern.
    if (!ReadText(key, "Description", job.description))
        CopyText(job.description, "");
    job.lastScanIsOdd = ReadNumber(key, "Last Scan Is Odd", 0);
    // `modeIsRadio` comes from LoadProgramSettings, so that must have run for the stored mode to
    // be looked at. When it is zero, `job.mode` stays as it was.
    if (program.modeIsRadio) {
        // A missing or impossible mode keeps the one the buttons last set.
        const std::optional<uint32_t> mode = ReadNumber(key, "Mode");
        // Comparing as unsigned also rejects a stored 0xFFFFFFFF, which would pass an upper-bound
        // test as -1 after the cast.
        if (mode && *mode <= static_cast<uint32_t>(ColorMode::Color))
            job.mode = static_cast<int32_t>(*mode);
    }
    job.supportPdf = ReadNumber(key, "support pdf", 0);
    job.pdfQuality = Low16(ReadNumber(key, "PDF Quality", 8));
    job.tifQuality = Low16(ReadNumber(key, "Tif Quality", 10));
    job.jpegQuality = Low16(ReadNumber(key, "JPEG Quality", 10));
    job.applyFrameMask = ReadNumber(key, "Apply Frame Mask", 0);
    job.target = ReadNumber(key, "Target", 0);
    job.outPutType = ReadNumber(key, "OutPutType", 0);
    job.allPageToOne = ReadNumber(key, "All Page to One", 0);
    job.defaultAllPageToOne = ReadNumber(key, "Default All Page to One", 0);
    job.pageOrientation = Low16(ReadNumber(key, "Page Orientation", 0));
    job.autoCrop = ReadNumber(key, "AutoCrop", 0);
    job.autoDeskew = ReadNumber(key, "AutoDeskew", 0);
    job.pad = ReadNumber(key, "Pad", 4);
    job.descreen = ReadNumber(key, "Descreen", 0);
    job.fileFormat = ReadNumber(key, "File Format", 0);
    if (!ReadText(key, "File Path", job.filePath))
        CopyText(job.filePath, "");
    // Has to follow the fallback above: an empty path is what makes the rule choose the documents
    // folder. "Default File Path" is only read; no folder is chosen or created for it.
    ApplyFilePathRule(job.filePath);
    if (!ReadText(key, "Default File Path", job.defaultFilePath))
        CopyText(job.defaultFilePath, "");
    if (!ReadText(key, "PreFix", job.preFix))
        CopyText(job.preFix, kDefaultPrefix);
    if (!ReadText(key, "Tesseract Language", job.tesseractLanguage))
        CopyText(job.tesseractLanguage, "");
}

// Tone values are stored as decimal text, while the resolutions are numbers. Text that is not
// wholly a number, such as "12x", gives the fallback just as a missing value does.
int32_t DecimalOr(const reg::Key& key, std::string_view name, int32_t fallback) {
    return ReadDecimalText(key, name).value_or(fallback);
}

// Reads a Color or Gray key (a missing key reads as all defaults).
void ReadToneKey(const reg::Key& key, ToneScanSettings& tone, bool withBaohe,
                 const ProgramSettings& program) {
    // A stored resolution outside the scanner's range is corrected in the registry as well, even
    // though this key was opened for reading: ReadResolution reopens it for writing.
    tone.resolution = ReadResolution(key, "Resolution", kDefaultResolution, program.lowestDpi,
                                     program.highestDpi);
    tone.descreen = DecimalOr(key, "Descreen", 0);
    tone.brightness = DecimalOr(key, "Brightness", 0);
    tone.contrast = DecimalOr(key, "Contrast", 0);
    // Gray has no "Baohe" value. Setting 0 keeps a number from an earlier load out of the shared
    // structure.
    tone.baohe = withBaohe ? DecimalOr(key, "Baohe", 0) : 0;
    tone.gamma = DecimalOr(key, "Gamma", kDefaultGamma);
    tone.autoDensity = 0; // "Auto Density" is stored but always starts off
}

// Reads the three scan keys without testing whether they opened, since the readers below turn an
// unopened key into defaults. BW carries only a resolution and a brightness, so it does not go
// through ReadToneKey.
void ReadScanKeys(const reg::Key& product, JobType type, JobSettings& job,
                  const ProgramSettings& program) {
    ReadToneKey(product.openSubKey(JobKeyPath(type, "Default\\Color"), reg::Access::Read),
                job.color, true, program);
    ReadToneKey(product.openSubKey(JobKeyPath(type, "Default\\Gray"), reg::Access::Read), job.gray,
                false, program);
    reg::Key bw = product.openSubKey(JobKeyPath(type, "Default\\BW"), reg::Access::Read);
    job.bw.resolution =
        ReadResolution(bw, "Resolution", kDefaultResolution, program.lowestDpi, program.highestDpi);
    job.bw.brightness = DecimalOr(bw, "Brightness", 0);
}

// Pairs a registry value name with a pointer to the member that holds it, so loading and saving
// walk the same table and cannot drift apart.
struct ReadirisField {
    const char* name;
    uint16_t JobSettings::*field;
};
// A row added here is both loaded and saved. The member must be a `uint16_t`; loading keeps only
// the low word of the stored number.
constexpr ReadirisField kReadirisFields[] = {
    {"Purpose", &JobSettings::purpose},
    {"Numeric", &JobSettings::numeric},
    {"BookMark", &JobSettings::bookMark},
    {"Include Graphics", &JobSettings::includeGraphics},
    {"Retain color text", &JobSettings::retainColorText},
    {"Merge paragraphs", &JobSettings::mergeParagraphs},
    {"Black and white", &JobSettings::blackAndWhite},
    {"Retain or Reduce", &JobSettings::retainOrReduce},
    {"Reduce dpi", &JobSettings::reduceDpi},
    {"Page deskew", &JobSettings::pageDeskew},
};

// Guards both the load and the save, so the other five jobs neither read nor write a "Readiris"
// key.
bool HasReadirisKey(JobType type) {
    return type == JobType::Pdf || type == JobType::Ocr;
}

// Writes the form that ParseSecondLanguages reads back: a count of 3 with 1, 5 and 9 gives
// "1,5,9", and a count of 0 gives the empty text.
std::string JoinSecondLanguages(const ProgramSettings& program) {
    std::string text;
    // The count is capped again at the array's ten entries, so the loop stays inside
    // `secondLanguages` whatever was set since start-up.
    const uint32_t count =
        std::min<uint32_t>(program.readirisSecondLanguageCount, kMaxSecondLanguages);
    for (uint32_t i = 0; i < count; ++i) {
        if (i)
            text += ',';
        text += std::to_string(program.secondLanguages[i]);
    }
    return text;
}

// Creates the folder and its missing parents; a failure is left for the run to meet.
void CreateFolder(std::string folder) {
    // Works on its own copy, so the caller's path keeps its trailing slash: "/scans//" is created
    // as "/scans". The size test leaves a lone "/" as it is.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // With an error code passed, a folder that cannot be created is reported there instead of by
    // an exception that would abort the load.
    std::error_code ignored;
    if (!folder.empty())
        std::filesystem::create_directories(folder, ignored);
}

} // namespace

// An empty path becomes the documents folder with a slash at its end; any other path is kept
// unchanged. The folder is then created in both cases. The array reference gives CopyText the
// field's size.
void ApplyFilePathRule(char (&filePath)[260]) {
    if (filePath[0] == '\0')
        CopyText(filePath, sys::documentsFolder() + "/");
    CreateFolder(filePath);
}

// Loads one job and makes it current. The resolution range and `modeIsRadio` in `program` are used
// while reading, so start-up and LoadProgramSettings should have filled them before.
void LoadJobSettings(JobInfo& info, int jobType, SettingsRoot& root, ProgramSettings& program) {
    // A job number without a record gives null. The test comes before the cast to JobType, so
    // nothing below runs for such a number.
    JobSettings* record = info.job(jobType);
    if (!record || !root)
        return;
    const JobType type = static_cast<JobType>(jobType);
    const reg::Key& product = root.productKey();

    // Later loads keep the values in memory, for example a purpose changed since the first load,
    // instead of reading them over it.
    if (!program.runWideLoaded) {
        ReadRunWideValues(product, info, program);
        program.runWideLoaded = true;
    }

    // A missing interval keeps the current one, whereas a missing "continue scan" switches
    // continuous scanning off.
    program.continueScanInterval =
        ReadNumber(product, "continue scan Current", program.continueScanInterval);
    program.continueScan = ReadNumber(product, "continue scan", 0) == 1;

    // If this key does not open, neither `CurrentJob` nor the common part of the record is
    // replaced; the steps after this block still run.
    reg::Key jobKey = product.openSubKey(JobKeyPath(type, "Default Job Info"), reg::Access::Read);
    if (jobKey) {
        JobSettings& current = info.currentJob;
        ReadJobValues(jobKey, current, program);
        ReadScanKeys(product, type, current, program);
        *record = JobSettings{}; // the common part; COPY's own four are read below
        // The first `true` selects the direction from `CurrentJob` to the record; SaveJobSettings
        // passes false for the way back.
        CopyJobSettings(info, true, jobType, true);
    }

    // These values go straight into the record, so they must be read after the reset above, which
    // would wipe them. A missing value keeps what the record holds at this point.
    if (HasReadirisKey(type)) {
        reg::Key readiris = product.openSubKey(JobKeyPath(type, "Readiris"), reg::Access::Read);
        for (const ReadirisField& f : kReadirisFields) {
            if (const std::optional<uint32_t> v = ReadNumber(readiris, f.name))
                record->*f.field = Low16(*v);
        }
    }
    // COPY's extra values live in `info.copy`, outside the common JobSettings, so CopyJobSettings'
    // scratch record is not involved. Missing values mean a scale of 100 and one copy.
    if (type == JobType::Copy) {
        reg::Key copyKey =
            product.openSubKey(JobKeyPath(type, "Default Job Info"), reg::Access::Read);
        if (copyKey) {
            info.copy.fitIn = ReadNumber(copyKey, "FitIn", 0);
            info.copy.center = ReadNumber(copyKey, "Center", 0);
            info.copy.scale = ReadNumber(copyKey, "Scale", 100);
            info.copy.copyNumber = ReadNumber(copyKey, "COPYNumber", 1);
        }
    }

    // Loading a job also empties the list of output names, even when the job's key was missing.
    // The buffer is optional, hence the null test.
    info.outputCount = 0;
    if (info.outputNames)
        info.outputNames[0] = '\0';
}

// Writes the shared values, then the job. A key that does not open is skipped and the others are
// still written; the caller gets no result.
void SaveJobSettings(JobInfo& info, int jobType, SettingsRoot& root, ProgramSettings& program) {
    if (!info.job(jobType) || !root)
        return;
    const JobType type = static_cast<JobType>(jobType);
    reg::Key& product = root.productKey();

    // Stored as exactly 1 or 0, because the load accepts only 1 as on.
    product.writeDword("continue scan", program.continueScan ? 1 : 0);
    product.writeDword("continue scan Current", program.continueScanInterval);

    // Only these five run-wide values are written back. The crop frame, the interval limits and
    // the enabled jobs stay as the installation set them.
    if (reg::Key runWide = product.openSubKey("Default Job Info", reg::Access::ReadWrite)) {
        runWide.writeDword("Purpose", info.purpose);
        runWide.writeDword("Han PDFQ", info.hanPdfq);
        runWide.writeDword("Han Ocr Language", info.hanOcrLanguage);
        runWide.writeDword("Four_Country", program.fourCountryEdition);
        runWide.writeDword("Abbyy Ocr Language", info.abbyyOcrLanguage);
    }
    product.writeDword("Readiris Language", program.readirisLanguage);
    // Count and list belong together: start-up parses no more entries of the list than this count
    // says.
    product.writeDword("Readiris Second Language", program.readirisSecondLanguageCount);
    product.writeString("SecondLanguageNumber", JoinSecondLanguages(program));

    // Cleared before the copy so that a field the copy does not set holds its default, not the
    // value of the job that was current before.
    info.currentJob = JobSettings{};
    CopyJobSettings(info, false, jobType, true);
    const JobSettings& job = info.currentJob;

    if (reg::Key key =
            product.openSubKey(JobKeyPath(type, "Default Job Info"), reg::Access::ReadWrite)) {
        // "Description", "support pdf", "Default All Page to One" and "Default File Path" are
        // loaded but not written back, so they keep their installed values.
        key.writeDword("Last Scan Is Odd", job.lastScanIsOdd);
        key.writeDword("Mode", static_cast<uint32_t>(job.mode));
        key.writeDword("PDF Quality", job.pdfQuality);
        key.writeDword("Tif Quality", job.tifQuality);
        key.writeDword("JPEG Quality", job.jpegQuality);
        key.writeDword("Apply Frame Mask", job.applyFrameMask);
        key.writeDword("Target", job.target);
        key.writeDword("OutPutType", job.outPutType);
        key.writeDword("All Page to One", job.allPageToOne);
        key.writeDword("Page Orientation", job.pageOrientation);
        key.writeDword("AutoCrop", job.autoCrop);
        key.writeDword("AutoDeskew", job.autoDeskew);
        key.writeDword("Pad", job.pad);
        key.writeDword("Descreen", job.descreen);
        key.writeDword("File Format", job.fileFormat);
        key.writeString("PreFix", job.preFix);
        key.writeString("File Path", job.filePath);
        key.writeString("Tesseract Language", job.tesseractLanguage);

        // The three scan keys are written only when the job's own key opened. Resolution is a
        // number and the rest decimal text, the same types ReadToneKey expects.
        if (reg::Key color =
                product.openSubKey(JobKeyPath(type, "Default\\Color"), reg::Access::ReadWrite)) {
            color.writeDword("Resolution", job.color.resolution);
            WriteDecimalText(color, "Descreen", job.color.descreen);
            WriteDecimalText(color, "Brightness", job.color.brightness);
            WriteDecimalText(color, "Contrast", job.color.contrast);
            WriteDecimalText(color, "Baohe", job.color.baohe);
            WriteDecimalText(color, "Gamma", job.color.gamma);
            WriteDecimalText(color, "Auto Density", 0);
        }
        if (reg::Key gray =
                product.openSubKey(JobKeyPath(type, "Default\\Gray"), reg::Access::ReadWrite)) {
            gray.writeDword("Resolution", job.gray.resolution);
            WriteDecimalText(gray, "Descreen", job.gray.descreen);
            WriteDecimalText(gray, "Brightness", job.gray.brightness);
            WriteDecimalText(gray, "Contrast", job.gray.contrast);
            WriteDecimalText(gray, "Gamma", job.gray.gamma);
            WriteDecimalText(gray, "Auto Density", 0);
        }
        if (reg::Key bw =
                product.openSubKey(JobKeyPath(type, "Default\\BW"), reg::Access::ReadWrite)) {
            bw.writeDword("Resolution", job.bw.resolution);
            WriteDecimalText(bw, "Brightness", job.bw.brightness);
        }
    }

    if (HasReadirisKey(type)) {
        // Taken from the record and not from `CurrentJob`, because loading puts the Readiris
        // values directly into the record.
        const JobSettings& record = *info.job(jobType);
        if (reg::Key readiris =
                product.openSubKey(JobKeyPath(type, "Readiris"), reg::Access::ReadWrite)) {
            for (const ReadirisField& f : kReadirisFields)
                readiris.writeDword(f.name, record.*f.field);
        }
    }
    if (type == JobType::Copy) {
        if (reg::Key copyKey =
                product.openSubKey(JobKeyPath(type, "Default Job Info"), reg::Access::ReadWrite)) {
            copyKey.writeDword("FitIn", info.copy.fitIn);
            copyKey.writeDword("Center", info.copy.center);
            copyKey.writeDword("Scale", info.copy.scale);
            copyKey.writeDword("COPYNumber", info.copy.copyNumber);
        }
    }
    // The product key stays open for the process; its changes reach the file now.
    reg::flush(product.root());
}

} // namespace pm
