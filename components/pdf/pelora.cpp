// `CPelora`: the PDF library's converter, reached through the extern "C" table of
// pagemint/abi/pdf.h. Each listed page file becomes one page holding its image at the image's
// own size and resolution, inside the margins; the document is written to a temporary file
// beside its final name, flushed, and then given that name only if it is still free.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "page_image.h"
#include "pagemint/abi/pdf.h"
#include "pdf_check.h"
#include "pdf_writer.h"
#include "platform/core/file_util.h"

// Collects a document's page files, margins, extra objects and overlays in one `PmPelora`, then
// writes them all in a single call to `NewMultiplePage`. What should appear in the document must
// therefore be set before that call. `SetFileList` replaces the page files but leaves the extras
// and overlays as they were. `WriteDocument` must hand out object numbers in the same order that
// `AddObject` has already promised them to its callers.
struct PmPelora {
    std::vector<std::string> files;
    // In points, added on both sides of the image.
    double marginX = 8, marginY = 8;
    int32_t quality = 80; // kept for the table's sake: no page is ever encoded lossily
    struct Extra {
        uint32_t number;
        std::string dictionary, data;
        bool isStream;
    };
    std::vector<Extra> extras;
    struct Overlay {
        std::string content, resources;
    };
    // Keyed by the zero-based position of the page in `files`.
    std::map<int32_t, Overlay> overlays;
};

namespace {

using pm::pdf::DocumentWriter;
using pm::pdf::PageImage;

// The page and catalogue dictionaries spell the page tree as "2 0 R", so `kPages` cannot change
// alone, and `kFirstExtra` must stay `kInfo` + 1.
constexpr uint32_t kCatalog = 1, kPages = 2, kInfo = 3, kFirstExtra = 4;

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.')
        s.pop_back();
    return s;
}

std::string PdfDate() {
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char text[40];
    strftime(text, sizeof text, "D:%Y%m%d%H%M%S", &local);
    // Real zones are within a day of UTC; the bound also keeps the text to its 7 bytes.
    const long offset = std::clamp(local.tm_gmtoff / 60, -1439L, 1439L);
    char zone[16];
    // The sign is taken from the whole offset, because the hours of -30 minutes are 0 and would
    // lose it. An offset of 19800 seconds is 330 minutes and gives +05'30'.
    std::snprintf(zone, sizeof zone, "%c%02ld'%02ld'", offset < 0 ? '-' : '+',
                  (offset < 0 ? -offset : offset) / 60, (offset < 0 ? -offset : offset) % 60);
    return std::string(text) + zone;
}

// Keeps the slash, so "/a.pdf" gives "/" rather than an empty name; a bare file name gives the
// current folder.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

int32_t Initialise(const PmVersion*) {
    return 0;
}

PmPelora* Create() {
    return new (std::nothrow) PmPelora;
}

void Destroy(PmPelora* pdf) {
    delete pdf;
}

void SetCompress(PmPelora*, int32_t) {}

void SetCmQuality(PmPelora* pdf, int32_t quality) {
    if (pdf)
        pdf->quality = quality;
}

void SetPageMargin(PmPelora* pdf, double x, double y) {
    // One negative value leaves both margins unchanged.
    if (pdf && x >= 0 && y >= 0) {
        pdf->marginX = x;
        pdf->marginY = y;
    }
}

void OriginalSize(PmPelora*) {} // pages always keep their images' own size

void SetFileList(PmPelora* pdf, const char* list, int32_t count, int32_t* result, PmPdfProgressFn,
                 unsigned long) {
    int32_t error = pdf && list ? 0 : EINVAL;
    if (pdf && list) {
        pdf->files.clear();
        std::string text = list;
        size_t start = 0;
        // A name counts only when a '*' ends it: "a*b*" gives two files, and text after the last
        // star is not taken. A negative `count` sets no limit.
        for (size_t star; (star = text.find('*', start)) != std::string::npos; start = star + 1)
            pdf->files.push_back(text.substr(start, star - start));
        if (count >= 0 && static_cast<size_t>(count) < pdf->files.size())
            pdf->files.resize(static_cast<size_t>(count));
    }
    if (result)
        *result = error;
}

void SetFont(PmPelora*, const char*, int32_t) {}
void TextOnPage(PmPelora*, long) {}

// Writes the whole document into `fd`. 0 or the error.
int32_t WriteDocument(PmPelora& pdf, int fd, PmPdfProgressFn progress, unsigned long context) {
    DocumentWriter w(fd);
    w.header();
    // These three are reserved first to claim their fixed numbers but written last, when the page
    // tree's children are known.
    for (uint32_t n = kCatalog; n <= kInfo; ++n)
        w.reserve();
    for (const auto& extra : pdf.extras) {
        // The number returned here equals `extra.number` only while nothing else is reserved
        // between the first three objects and the extras.
        w.reserve();
        if (extra.isStream)
            w.stream(extra.number, extra.dictionary, extra.data);
        else
            w.object(extra.number, extra.dictionary);
    }
    std::string kids;
    const size_t total = pdf.files.size();
    for (size_t i = 0; i < total; ++i) {
        // A callback returning 0 cancels; the caller then removes the unfinished file.
        if (progress && progress(i, total, static_cast<int32_t>(i), context) == 0)
            return ECANCELED;
        PageImage image;
        if (const int error = pm::pdf::LoadPageImage(pdf.files[i], image))
            return error;
        // Pixels to points: 2480 pixels at 300 dpi are 595.2 points. Without a resolution, one
        // pixel counts as one point.
        const double w_pt = image.width * 72.0 / (image.xdpi > 0 ? image.xdpi : 72);
        const double h_pt = image.height * 72.0 / (image.ydpi > 0 ? image.ydpi : 72);
        const uint32_t imageObject = w.reserve(), contents = w.reserve();
        if (image.passFile.empty())
            w.stream(imageObject, "/Type /XObject /Subtype /Image " + image.entries, image.data);
        else
            w.fileStream(imageObject, "/Type /XObject /Subtype /Image " + image.entries,
                         image.passFile, image.passLength);
        // PDF draws an image into a unit square, so the matrix stretches it to the page size in
        // points and shifts it by the margins. The q and Q pair keeps that matrix from reaching
        // the overlay.
        w.stream(contents, "",
                 "q " + Number(w_pt) + " 0 0 " + Number(h_pt) + " " + Number(pdf.marginX) + " " +
                     Number(pdf.marginY) + " cm /Im0 Do Q");
        std::string contentRefs = std::to_string(contents) + " 0 R";
        std::string resources = "/XObject << /Im0 " + std::to_string(imageObject) + " 0 R >>";
        const auto overlay = pdf.overlays.find(static_cast<int32_t>(i));
        if (overlay != pdf.overlays.end()) {
            const uint32_t extra = w.reserve();
            // Overlay content is drawn in image pixels from the image's lower left corner; at 300
            // dpi one unit becomes 0.24 points.
            const double sx = 72.0 / (image.xdpi > 0 ? image.xdpi : 72);
            const double sy = 72.0 / (image.ydpi > 0 ? image.ydpi : 72);
            w.stream(extra, "",
                     "q " + Number(sx) + " 0 0 " + Number(sy) + " " + Number(pdf.marginX) + " " +
                         Number(pdf.marginY) + " cm\n" + overlay->second.content + "\nQ");
            // Content streams run in the listed order, so the overlay paints over the image.
            contentRefs += " " + std::to_string(extra) + " 0 R";
            // The overlay's resources are bare dictionary entries placed beside /XObject, so they
            // must not bring an /XObject key of their own.
            resources += " " + overlay->second.resources;
        }
        const uint32_t page = w.reserve();
        w.object(page, "/Type /Page /Parent 2 0 R /MediaBox [0 0 " +
                           Number(w_pt + 2 * pdf.marginX) + " " + Number(h_pt + 2 * pdf.marginY) +
                           "] /Resources << " + resources + " >> /Contents [" + contentRefs + "]");
        kids += std::to_string(page) + " 0 R ";
        // Checked after each page, so a full disk ends the work before the remaining images are
        // loaded.
        if (w.error())
            return w.error();
    }
    // The closing report comes too late to cancel, so its result is ignored.
    if (progress)
        progress(total, total, static_cast<int32_t>(total), context);
    w.object(kPages, "/Type /Pages /Kids [" + kids + "] /Count " + std::to_string(total));
    w.object(kCatalog, "/Type /Catalog /Pages 2 0 R");
    w.object(kInfo, "/Producer (Pagemint) /CreationDate (" + PdfDate() + ")");
    w.finish(kCatalog, kInfo);
    return w.error();
}

void NewMultiplePage(PmPelora* pdf, const char* path, int32_t, int32_t* result,
                     PmPdfProgressFn progress, unsigned long context) {
    int32_t error = pdf && path && *path ? 0 : EINVAL;
    std::string temp;
    const int fd = error ? -1 : pm::file::createTempIn(FolderOf(path), temp, ".pdf");
    if (error == 0 && fd < 0)
        error = errno;
    if (fd >= 0) {
        // An empty list is refused only after the temporary file exists, so it passes through the
        // same closing and removal as other failures.
        error = pdf->files.empty() ? EINVAL : WriteDocument(*pdf, fd, progress, context);
        // Runs even after a failed write, but the earlier error is the one kept. It must precede
        // publishing, so that the final name never stands for data not yet flushed.
        const int syncError = pm::file::syncAndClose(fd);
        if (error == 0)
            error = syncError;
        if (error == 0)
            error = pm::file::publishNoReplace(temp, path);
        // Also reached when the final name is already taken.
        if (error != 0)
            ::unlink(temp.c_str());
    }
    if (result)
        *result = error;
}

int32_t AddObject(PmPelora* pdf, const char* dictionary, const void* stream, size_t length,
                  uint32_t* number) {
    if (!pdf || !dictionary || !number)
        return EINVAL;
    // The number is the extra's position plus 4, known before anything is written, so later
    // dictionaries and overlay resources can refer to it. A non-null `stream` of length 0 still
    // makes a stream object.
    PmPelora::Extra extra{
        kFirstExtra + static_cast<uint32_t>(pdf->extras.size()), dictionary, {}, stream != nullptr};
    if (stream)
        extra.data.assign(static_cast<const char*>(stream), length);
    *number = extra.number;
    pdf->extras.push_back(std::move(extra));
    return 0;
}

int32_t SetPageOverlay(PmPelora* pdf, int32_t page, const void* content, size_t length,
                       const char* resources) {
    if (!pdf || page < 0 || (!content && length))
        return EINVAL;
    // A second call for the same page replaces its overlay. The page is not checked against the
    // file list, and an overlay beyond its end is not drawn.
    PmPelora::Overlay& overlay = pdf->overlays[page];
    overlay.content.assign(static_cast<const char*>(content), length);
    overlay.resources = resources ? resources : "";
    return 0;
}

// The entries are matched by position, so their order must follow the fields of `PeloraApi`.
const PeloraApi kTable = {Initialise,      Create,
                          Destroy,         SetCompress,
                          SetCmQuality,    SetPageMargin,
                          OriginalSize,    SetFileList,
                          SetFont,         TextOnPage,
                          NewMultiplePage, AddObject,
                          SetPageOverlay,  pm::pdf::CheckDocument};

} // namespace

// The table is static and belongs to the library; callers must not free it.
extern "C" __attribute__((visibility("default"))) const PeloraApi* Pelora_GetFunctionTable() {
    return &kTable;
}
