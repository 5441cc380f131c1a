// The printer library over CUPS: the printer list, the printable area of a printer's default
// paper, and one print job per page.
//
// A page goes to CUPS as it is held in memory: the library streams it as a PNM picture
// (no temporary file) and lets the CUPS image filter place it. The job's options carry what
// the copier asks: `copies`, `fit-to-page` or `ppi` (the image's resolution times 100 / scale,
// so a page scanned at the scaled resolution prints at the requested size) and `position`.
// A job counts as accepted once CUPS has spooled the whole document and the job has not been
// cancelled or aborted; only then may the caller let go of its page file.
#include <cups/cups.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pagemint/abi/printer.h"

extern char** environ;

namespace {

// The destinations of the last list; the entries of PmPrinterList point into them.
struct Destinations {
    cups_dest_t* dests = nullptr;
    int count = 0;
    std::string remembered;
} g;

struct Job {
    std::string printer; // destination name without instance
    int id = 0;
    int optionCount = 0;
    cups_option_t* options = nullptr;
    ~Job() { cupsFreeOptions(optionCount, options); }
};

void SetFailure(PmPrintRecord* record, const char* why) {
    std::snprintf(record->failure, sizeof record->failure, "%s", why && *why ? why : "unknown");
}

// "name" or "name/instance" as the list shows it.
cups_dest_t* FindDest(const char* shown) {
    if (!shown || !g.dests)
        return nullptr;
    std::string name = shown, instance;
    if (auto slash = name.find('/'); slash != std::string::npos) {
        instance = name.substr(slash + 1);
        name.resize(slash);
    }
    return cupsGetDest(name.c_str(), instance.empty() ? nullptr : instance.c_str(), g.count,
                       g.dests);
}

std::string ShownName(const cups_dest_t& dest) {
    return dest.instance ? std::string(dest.name) + "/" + dest.instance : dest.name;
}

void FreeDests() {
    cupsFreeDests(g.count, g.dests);
    g.dests = nullptr;
    g.count = 0;
}

PmPrinterList* PrinterList(const PmPrinterChoice* choice, int32_t) {
    FreeDests();
    g.count = cupsGetDests2(CUPS_HTTP_DEFAULT, &g.dests);
    if (g.count <= 0) {
        FreeDests();
        return nullptr;
    }
    struct Texts {
        std::string name, driver, port;
    };
    std::vector<Texts> texts;
    int selected = -1;
    for (int i = 0; i < g.count; ++i) {
        const cups_dest_t& d = g.dests[i];
        const char* model = cupsGetOption("printer-make-and-model", d.num_options, d.options);
        const char* uri = cupsGetOption("device-uri", d.num_options, d.options);
        texts.push_back({ShownName(d), model ? model : "", uri ? uri : ""});
        if (choice && choice->name[0] && texts.back().name == choice->name)
            selected = i;
        if (selected < 0 && d.is_default && !(choice && choice->name[0]))
            selected = i;
    }
    // One block: the header, the entries, then the texts they point at.
    size_t size = sizeof(PmPrinterList) + g.count * sizeof(PmPrinterEntry);
    for (const Texts& t : texts)
        size += t.name.size() + t.driver.size() + t.port.size() + 3;
    auto* list = static_cast<PmPrinterList*>(std::calloc(1, size));
    if (!list)
        return nullptr;
    list->count = g.count;
    list->selected = selected < 0 ? 0 : selected;
    char* text = reinterpret_cast<char*>(list->entries + g.count);
    auto put = [&text](const std::string& s) {
        std::memcpy(text, s.c_str(), s.size() + 1);
        const char* at = text;
        text += s.size() + 1;
        return at;
    };
    for (int i = 0; i < g.count; ++i)
        list->entries[i] = {put(texts[i].name), put(texts[i].driver), put(texts[i].port)};
    return list;
}

void Remember(const PmPrinterChoice* choice) {
    g.remembered = choice ? choice->name : "";
}

void FreeList(PmPrinterList* list) {
    std::free(list);
    FreeDests();
}

int32_t PageInfo(const PmPrinterEntry* printer, PmPageInfo* info) {
    if (!printer || !info)
        return -1;
    std::free(info->settings);
    *info = {};
    cups_dest_t* dest = FindDest(printer->name);
    if (!dest)
        return -1;
    info->settings = strdup(printer->name);
    cups_dinfo_t* dinfo = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    // The paper the queue defaults to: its "media" option, else the printer's media-default
    // (cupsGetDestMediaDefault alone falls back to Letter when the option is not set).
    cups_size_t size{};
    std::string media;
    if (const char* option = cupsGetOption("media", dest->num_options, dest->options))
        media = option;
    if (media.empty() && dinfo)
        if (ipp_attribute_t* a = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, dinfo, "media"))
            media = ippGetString(a, 0, nullptr) ? ippGetString(a, 0, nullptr) : "";
    bool found = dinfo && !media.empty() &&
                 cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, dest, dinfo, media.c_str(), 0, &size);
    if (!found && dinfo)
        found = cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, dinfo, 0, &size);
    cupsFreeDestInfo(dinfo);
    if (!found)
        return -1;
    // CUPS gives hundredths of a millimetre; the program counts in 1/300 inch.
    auto to300 = [](int hundredthsMm) { return static_cast<int32_t>(hundredthsMm * 300L / 2540); };
    info->printableWidth = to300(size.width - size.left - size.right);
    info->printableHeight = to300(size.length - size.top - size.bottom);
    return 0;
}

void ReleasePageInfo(PmPageInfo* info) {
    if (!info)
        return;
    std::free(info->settings);
    info->settings = nullptr;
}

// The printer's options live in CUPS; its web page for the queue is where a user sets them.
int32_t SetUp(const PmPrinterEntry* printer, PmPageInfo*) {
    cups_dest_t* dest = printer ? FindDest(printer->name) : nullptr;
    if (!dest)
        return -1;
    const char* server = cupsServer();
    std::string host = server && server[0] != '/' ? server : "localhost";
    char uri[1024];
    if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "http", nullptr, host.c_str(),
                         ippPort(), "/printers/%s", dest->name) != HTTP_URI_STATUS_OK)
        return -1;
    char opener[] = "xdg-open";
    char* argv[] = {opener, uri, nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0)
        return -1;
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return 0;
}

int32_t StartJob(PmPrintRecord* record) {
    if (!record || !record->printerTexts || !record->image) {
        if (record)
            SetFailure(record, "no printer or no page");
        return 0;
    }
    record->failure[0] = 0;
    cups_dest_t* dest = FindDest(record->printerTexts[0]);
    if (!dest) {
        SetFailure(record, "the printer is no longer known to CUPS");
        return 0;
    }
    auto* job = new Job;
    job->printer = dest->name;
    // The queue's own defaults (and those of an instance) first; the copier's choices win.
    for (int i = 0; i < dest->num_options; ++i)
        job->optionCount = cupsAddOption(dest->options[i].name, dest->options[i].value,
                                         job->optionCount, &job->options);
    auto add = [job](const char* name, const std::string& value) {
        job->optionCount = cupsAddOption(name, value.c_str(), job->optionCount, &job->options);
    };
    add("copies", std::to_string(record->copies > 0 ? record->copies : 1));
    if (record->flags & PM_PRINT_FIT) {
        add("fit-to-page", "true");
    } else {
        const int32_t dpi = record->image->header->xdpi > 0 ? record->image->header->xdpi : 300;
        const int32_t scale = record->scale > 0 ? record->scale : 100;
        add("ppi", std::to_string((dpi * 100 + scale / 2) / scale));
    }
    add("position", (record->flags & PM_PRINT_CENTER) ? "center" : "top-left");
    job->id = cupsCreateJob(CUPS_HTTP_DEFAULT, job->printer.c_str(),
                            record->documentName ? record->documentName : "", job->optionCount,
                            job->options);
    if (job->id == 0) {
        SetFailure(record, cupsLastErrorString());
        delete job;
        return 0;
    }
    record->job = job;
    return 1;
}

// The image as a binary PNM stream: P4 for black and white, P5 grey, P6 colour, top row first.
bool SendPnm(const PmImage* image) {
    const PmImageHeader* h = image->header;
    const char* magic = h->type == PM_IMAGE_BW ? "P4" : h->type == PM_IMAGE_GREY ? "P5" : "P6";
    char head[64];
    int n = std::snprintf(head, sizeof head, "%s\n%d %d\n%s", magic, h->width, h->height,
                          h->type == PM_IMAGE_BW ? "" : "255\n");
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, head, n) != HTTP_STATUS_CONTINUE)
        return false;
    const size_t rowBytes = h->type == PM_IMAGE_BW     ? (h->width + 7) / 8
                            : h->type == PM_IMAGE_GREY ? h->width
                                                       : size_t(h->width) * 3;
    std::vector<uint8_t> row(rowBytes);
    // Black and white records say 1 for white; PBM says 1 for black.
    const bool whiteIsOne = h->palette[1][0] > h->palette[0][0];
    for (int y = 0; y < h->height; ++y) {
        const uint8_t* src = pm_image_row(image, y);
        if (h->type == PM_IMAGE_COLOUR) {
            for (int x = 0; x < h->width; ++x) {
                row[3 * x] = src[3 * x + 2];
                row[3 * x + 1] = src[3 * x + 1];
                row[3 * x + 2] = src[3 * x];
            }
        } else if (h->type == PM_IMAGE_BW && whiteIsOne) {
            for (size_t i = 0; i < rowBytes; ++i)
                row[i] = static_cast<uint8_t>(~src[i]);
        } else {
            std::memcpy(row.data(), src, rowBytes);
        }
        if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(row.data()),
                                 rowBytes) != HTTP_STATUS_CONTINUE)
            return false;
    }
    return true;
}

int32_t PrintPage(PmPrintRecord* record) {
    auto* job = record ? static_cast<Job*>(record->job) : nullptr;
    if (!job)
        return -1;
    const char* name = record->documentName ? record->documentName : "";
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, job->printer.c_str(), job->id, name,
                          "image/x-portable-anymap", 1) != HTTP_STATUS_CONTINUE) {
        SetFailure(record, cupsLastErrorString());
        return -1;
    }
    const bool sent = SendPnm(record->image);
    const ipp_status_t status = cupsFinishDocument(CUPS_HTTP_DEFAULT, job->printer.c_str());
    if (!sent || status > IPP_STATUS_OK_CONFLICTING) {
        SetFailure(record, cupsLastErrorString());
        return -1;
    }
    return 0;
}

// The job's state and CUPS's word on it.
ipp_jstate_t JobState(const Job& job, std::string& message) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    std::snprintf(uri, sizeof uri, "ipp://localhost/jobs/%d", job.id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    if (!response || ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
        // The document is spooled already; a job CUPS cannot describe any more was not
        // dropped by it.
        ippDelete(response);
        return IPP_JSTATE_PROCESSING;
    }
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
        state = static_cast<ipp_jstate_t>(ippGetInteger(a, 0));
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-state-message", IPP_TAG_TEXT))
        message = ippGetString(a, 0, nullptr) ? ippGetString(a, 0, nullptr) : "";
    if (message.empty())
        if (ipp_attribute_t* a = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD))
            message = ippGetString(a, 0, nullptr) ? ippGetString(a, 0, nullptr) : "";
    ippDelete(response);
    return state;
}

int32_t FinishJob(PmPrintRecord* record, int32_t success) {
    auto* job = record ? static_cast<Job*>(record->job) : nullptr;
    if (!job)
        return -1;
    record->job = nullptr;
    if (!success) {
        cupsCancelJob2(CUPS_HTTP_DEFAULT, job->printer.c_str(), job->id, 0);
        delete job;
        return -1;
    }
    // The document is spooled. Follow the job until the printer takes it or CUPS drops it; a
    // job still waiting for a busy or paused printer after the bound stays with CUPS.
    int32_t result = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::string message;
        const ipp_jstate_t state = JobState(*job, message);
        if (state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED) {
            SetFailure(record, message.c_str());
            result = -1;
            break;
        }
        if (state >= IPP_JSTATE_PROCESSING || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    delete job;
    return result;
}

// ---- the printer options dialog's data ----------------------------------------------------

// `name`'s supported values and the queue's (or this user's) default among them.
void ReadChoices(cups_dest_t* dest, cups_dinfo_t* dinfo, const char* name, PmOptionChoices& out) {
    out = {};
    out.current = -1;
    ipp_attribute_t* supported = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, dinfo, name);
    const int count = supported ? ippGetCount(supported) : 0;
    for (int i = 0; i < count && out.count < PM_OPTION_VALUES; ++i) {
        const char* value = ippGetString(supported, i, nullptr);
        if (value && std::strlen(value) < PM_OPTION_TEXT)
            std::strcpy(out.values[out.count++], value);
    }
    std::string current;
    if (const char* option = cupsGetOption(name, dest->num_options, dest->options))
        current = option;
    else if (ipp_attribute_t* d = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, dinfo, name))
        current = ippGetString(d, 0, nullptr) ? ippGetString(d, 0, nullptr) : "";
    // A queue may name its paper the PPD way ("A4"): compare as media sizes.
    cups_size_t size{};
    if (std::strcmp(name, "media") == 0 && !current.empty() &&
        cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, dest, dinfo, current.c_str(), 0, &size))
        current = size.media;
    for (int i = 0; i < out.count; ++i)
        if (current == out.values[i])
            out.current = i;
}

int32_t ReadOptions(const PmPrinterEntry* printer, PmPrinterOptions* options) {
    cups_dest_t* dest = printer && options ? FindDest(printer->name) : nullptr;
    if (!dest)
        return -1;
    cups_dinfo_t* dinfo = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    if (!dinfo)
        return -1;
    ReadChoices(dest, dinfo, "media", options->media);
    ReadChoices(dest, dinfo, "sides", options->sides);
    ReadChoices(dest, dinfo, "print-color-mode", options->colorMode);
    int upper = 1;
    if (ipp_attribute_t* copies = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, dinfo, "copies"))
        ippGetRange(copies, 0, &upper);
    options->copiesMax = upper > 0 ? upper : 1;
    cupsFreeDestInfo(dinfo);
    return 0;
}

void SetChoices(cups_dest_t* dest, const PmPrinterOptions& options) {
    const std::pair<const char*, const PmOptionChoices*> all[] = {
        {"media", &options.media},
        {"sides", &options.sides},
        {"print-color-mode", &options.colorMode}};
    for (const auto& [name, choices] : all)
        if (choices->current >= 0 && choices->current < choices->count &&
            choices->current < PM_OPTION_VALUES)
            dest->num_options = cupsAddOption(name, choices->values[choices->current],
                                              dest->num_options, &dest->options);
}

// The user's defaults go where CUPS keeps them (lpoptions), so the queue's other users and
// the system's settings are not touched, and other programs see the same choice.
int32_t SaveOptions(const PmPrinterEntry* printer, const PmPrinterOptions* options) {
    cups_dest_t* listed = printer && options ? FindDest(printer->name) : nullptr;
    if (!listed)
        return -1;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    cups_dest_t* dest = cupsGetDest(listed->name, listed->instance, count, dests);
    int32_t result = -1;
    if (dest) {
        SetChoices(dest, *options);
        result = cupsSetDests2(CUPS_HTTP_DEFAULT, count, dests) == 0 ? 0 : -1;
    }
    cupsFreeDests(count, dests);
    if (result == 0)
        SetChoices(listed, *options); // the jobs and page queries of this list
    return result;
}

const PrinterOptionsApi kOptionsTable = {ReadOptions, SaveOptions};

const PrinterApi kTable = {
    PrinterList, Remember,  PageInfo,  ReleasePageInfo, SetUp,
    StartJob,    PrintPage, FinishJob, FreeList,
};

const CopyUtilityApi kCopyTable = {"CUPS"};

} // namespace

extern "C" __attribute__((visibility("default"))) const PrinterApi* Printer_Interface() {
    return &kTable;
}

extern "C" __attribute__((visibility("default"))) const PrinterOptionsApi* Printer_Options() {
    return &kOptionsTable;
}

// The COPY library of the installation is this same file: its table only says it is there.
extern "C" __attribute__((visibility("default"))) const CopyUtilityApi* Utility_Interface() {
    return &kCopyTable;
}
