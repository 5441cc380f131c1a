#include "ocr/tesseract_engine.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <omp.h>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "ocr/tesseract_languages.h"

namespace pm::ocr {

namespace {

// Tesseract reports 15 as "reasonably confident"; below this a page is left as scanned,
// since turning a page that was upright is worse than not turning a crooked one.
constexpr float kTurnConfidence = 10.0f;

struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

struct ApiDeleter {
    void operator()(tesseract::TessBaseAPI* api) const {
        api->End();
        delete api;
    }
};
using ApiPtr = std::unique_ptr<tesseract::TessBaseAPI, ApiDeleter>;

struct TextDeleter {
    void operator()(char* text) const { delete[] text; }
};
using TextPtr = std::unique_ptr<char[], TextDeleter>;

std::string Take(char* text) {
    TextPtr owned(text);
    return owned ? std::string(owned.get()) : std::string();
}

ApiPtr LoadApi(const std::string& folder, const std::string& languages, std::string* error) {
    ApiPtr api(new tesseract::TessBaseAPI);
    // Tesseract prints its own warnings (missing resolution and the like) to stderr.
    api->SetVariable("debug_file", "/dev/null");
    if (api->Init(folder.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
        if (error)
            *error = "Tesseract cannot load the language data \"" + languages + "\" from " + folder;
        return nullptr;
    }
    return api;
}

// The page as 8-bit grey, which is all recognition reads; a colour page is converted once
// here instead of by every step inside Tesseract.
PixPtr LoadGrey(const std::string& file, int* dpi) {
    PixPtr pix(pixRead(file.c_str()));
    if (!pix)
        return nullptr;
    *dpi = pixGetXRes(pix.get()) > 0 ? pixGetXRes(pix.get()) : 300;
    if (pixGetDepth(pix.get()) == 8 && !pixGetColormap(pix.get()))
        return pix;
    PixPtr grey(pixGetDepth(pix.get()) == 32 ? pixConvertRGBToLuminance(pix.get())
                                             : pixConvertTo8(pix.get(), 0));
    return grey;
}

PixelBox Box(tesseract::ResultIterator& it, tesseract::PageIteratorLevel level) {
    PixelBox b;
    it.BoundingBox(level, &b.left, &b.top, &b.right, &b.bottom);
    return b;
}

void CollectWords(tesseract::TessBaseAPI& api, RecognisedPage& page) {
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return;
    const auto line = tesseract::RIL_TEXTLINE, word = tesseract::RIL_WORD;
    do {
        if (it->Empty(word))
            continue;
        if (it->IsAtBeginningOf(line) || page.lines.empty()) {
            OcrLine l;
            l.box = Box(*it, line);
            if (!it->Baseline(line, &l.baseX0, &l.baseY0, &l.baseX1, &l.baseY1)) {
                l.baseX0 = l.box.left, l.baseX1 = l.box.right;
                l.baseY0 = l.baseY1 = l.box.bottom;
            }
            page.lines.push_back(std::move(l));
        }
        OcrWord w;
        w.text = Take(it->GetUTF8Text(word));
        w.box = Box(*it, word);
        if (!w.text.empty())
            page.lines.back().words.push_back(std::move(w));
    } while (it->Next(word));
    std::erase_if(page.lines, [](const OcrLine& l) { return l.words.empty(); });
}

class Worker {
  public:
    Worker(const std::string& folder, const RecognitionOptions& options) : options_(options) {
        api_ = LoadApi(folder, options.languages, &error_);
        if (api_ && options.detectOrientation && OrientationModelInstalled()) {
            osd_ = LoadApi(folder, "osd", nullptr);
            if (osd_)
                osd_->SetPageSegMode(tesseract::PSM_OSD_ONLY);
        }
    }

    RecognisedPage recognise(const std::string& file, int pageNumber) {
        RecognisedPage page;
        if (!api_) {
            page.error = error_;
            return page;
        }
        PixPtr pix = LoadGrey(file, &page.dpi);
        if (!pix) {
            page.error = "cannot read the page image " + file;
            return page;
        }
        page.turned = Orientation(pix.get(), page.dpi);
        if (page.turned != 0) {
            // pixRotateOrth turns clockwise by quarter turns.
            PixPtr upright(pixRotateOrth(pix.get(), page.turned / 90));
            if (upright)
                pix = std::move(upright);
            else
                page.turned = 0;
        }
        page.width = static_cast<int>(pixGetWidth(pix.get()));
        page.height = static_cast<int>(pixGetHeight(pix.get()));
        api_->SetImage(pix.get());
        api_->SetSourceResolution(page.dpi);
        if (api_->Recognize(nullptr) != 0) {
            page.error = "Tesseract could not recognise " + file;
            api_->Clear();
            return page;
        }
        CollectWords(*api_, page);
        page.text = Take(api_->GetUTF8Text());
        if (options_.wantHocr)
            page.hocr = Take(api_->GetHOCRText(pageNumber));
        api_->Clear();
        page.ok = true;
        return page;
    }

  private:
    // The clockwise turn that makes the page upright: the opposite of the turn found.
    int Orientation(Pix* pix, int dpi) {
        if (!osd_)
            return 0;
        osd_->SetImage(pix);
        osd_->SetSourceResolution(dpi);
        int degrees = 0;
        float confidence = 0, scriptConfidence = 0;
        const char* script = nullptr;
        const bool found =
            osd_->DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
        osd_->Clear();
        if (!found || confidence < kTurnConfidence)
            return 0;
        degrees = ((degrees % 360) + 360) % 360;
        return degrees == 0 ? 0 : 360 - degrees;
    }

    const RecognitionOptions& options_;
    ApiPtr api_, osd_;
    std::string error_;
};

} // namespace

bool CanLoad(const std::string& languages, std::string* error) {
    const std::string folder = TessdataFolder();
    if (folder.empty()) {
        if (error)
            *error = "no Tesseract language data is installed";
        return false;
    }
    return LoadApi(folder, languages, error) != nullptr;
}

std::vector<RecognisedPage> RecognisePages(const std::vector<std::string>& files,
                                           const RecognitionOptions& options,
                                           const std::function<void(int)>& progress) {
    std::vector<RecognisedPage> pages(files.size());
    if (files.empty())
        return pages;
    const std::string folder = TessdataFolder();
    int threads = options.threads > 0 ? options.threads
                                      : static_cast<int>(std::thread::hardware_concurrency());
    threads = std::clamp(threads, 1, static_cast<int>(files.size()));

    std::atomic<size_t> next{0};
    std::atomic<int> done{0};
    auto work = [&] {
        if (omp_get_thread_num() >= threads)
            return;                   // a team member only there to make the team active (below)
        std::optional<Worker> worker; // loaded on the first page taken
        for (size_t i = next++; i < files.size(); i = next++) {
            if (options.cancel && options.cancel->load()) {
                pages[i].error = "cancelled";
                continue;
            }
            if (!worker)
                worker.emplace(folder, options);
            pages[i] = worker->recognise(files[i], static_cast<int>(i));
            const int count = ++done;
            if (progress)
                progress(count);
        }
    };
    // The workers are an OpenMP team rather than plain threads: Tesseract parallelises inside
    // a page with OpenMP, and inside an active team those inner regions run on the worker's
    // own thread, so the cores go to whole pages instead of to more threads than cores. A
    // team of one is not active, so even one page gets a team of two: alone, each of the
    // page's inner regions starts four threads that wait for each other at every barrier,
    // and on a busy machine a page then takes ten times as long.
    omp_set_max_active_levels(1);
#pragma omp parallel num_threads(std::max(threads, 2))
    work();
    return pages;
}

} // namespace pm::ocr
