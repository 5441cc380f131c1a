// The PDF library (Pelora.so) and the TIFF library (Sambre.so) loaded by path, on page files
// the image library wrote as the page pipeline writes them, checked with qpdf, poppler and
// libtiff: JPEG pages go in byte for byte, other pages without loss, nothing is ever written
// under a name that is taken, and a failed document leaves nothing behind.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <csignal>
#include <set>

#include <filesystem>
#include <fstream>

#include "pagemint/abi/pdf.h"
#include "tests/components/imagelib/fixture.h"
#include "tool_output.h"

using namespace pm::test;
namespace fs = std::filesystem;

namespace {

// A failed load is recorded with the loader's own message, but the function still returns, so one
// broken library shows up as a test failure and not as an abort. The handle is not closed here,
// which keeps function pointers taken from it valid.
void* Library(const char* name) {
    const std::string path = std::string(PM_PROGRAM_DIR) + "/" + name;
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_TRUE(library) << ::dlerror();
    return library;
}

// The table is fetched and initialised once, on the first call, and shared by every test in the
// process. A failure is remembered too: the static stays null, so later calls throw again without
// another attempt.
const PeloraApi& Pdf() {
    static const PeloraApi* table = [] {
        auto get = reinterpret_cast<PeloraGetTableFn>(
            ::dlsym(Library("Pelora.so"), "Pelora_GetFunctionTable"));
        const PmVersion version{{1, 0, 0, 0}};
        return get && get()->initialise(&version) == 0 ? get() : nullptr;
    }();
    if (!table)
        throw std::runtime_error("Pelora.so has no usable table");
    return *table;
}

using ConvertFn = int (*)(const char*, const char*, int, int);
// Looked up on the first call and kept for the later ones.
ConvertFn Convert() {
    static ConvertFn fn =
        reinterpret_cast<ConvertFn>(::dlsym(Library("Sambre.so"), "ConvertMutil"));
    return fn;
}

// A page file together with the pixels to compare against.
struct Page {
    std::string path;
    Image image; // as the image library reads the page file back
};

// Writes a test pattern and loads it straight back. For JPEG the loaded image already contains the
// loss of this first encoding, so later comparisons measure just what the PDF or TIFF writer did.
// Quality is 80 for JPEG and -1 for the other formats.
Page SavePage(const TempDir& dir, const std::string& name, int32_t type, int32_t format,
              int32_t dpi, int w = 400, int h = 520) {
    Image image = test_pattern(type, w, h, dpi);
    const std::string path = dir.file(name);
    const PmSaveOptions options{0, format == PM_FORMAT_JPEG ? 80 : -1};
    EXPECT_EQ(il().saveImage(path.c_str(), format, &options, image.get(), nullptr, nullptr), 0);
    PmImage* loaded = nullptr;
    int32_t detected = PM_FORMAT_DETECT;
    EXPECT_EQ(il().loadImage(&loaded, path.c_str(), &detected, 1, 0, 0, nullptr, nullptr), 0);
    return {path, Image(loaded)};
}

// One document through the member calls in the program's order. Returns the result.
int WritePdf(const std::vector<std::string>& pages, const std::string& out, double margin = 8.0,
             const std::function<void(PmPelora*)>& extend = {}) {
    const PeloraApi& api = Pdf();
    PmPelora* pdf = api.create();
    // Every path is followed by a star, the last one too: two pages give "a.jpg*b.bmp*". The
    // number of pages is passed separately.
    std::string list;
    for (const auto& p : pages)
        list += p + "*";
    int32_t result = -1;
    api.setCompress(pdf, 0);
    api.setCmQuality(pdf, 80);
    api.setPageMargin(pdf, margin, margin);
    api.originalSize(pdf);
    // The list has to be accepted even when it names a file that is no image; the tests expect
    // that error from newMultiplePage, whose result is the one returned.
    api.setFileList(pdf, list.c_str(), int32_t(pages.size()), &result, nullptr, 0);
    EXPECT_EQ(result, 0);
    api.setFont(pdf, "Times-Roman", 20);
    api.textOnPage(pdf, 0);
    // The hook runs when the pages are known but nothing has been written yet, so objects and
    // overlays added here can still become part of the document.
    if (extend)
        extend(pdf);
    api.newMultiplePage(pdf, out.c_str(), int32_t(pages.size()), &result, nullptr, 0);
    api.destroy(pdf);
    return result;
}

// Checks the exit code and the text, so a document that qpdf can read but complains about fails as
// well. The tool's output becomes the failure message.
void ExpectQpdfClean(const std::string& pdf) {
    int status = -1;
    const std::string out = RunTool({"qpdf", "--check", pdf}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
}

std::vector<uint8_t> Bytes(const std::string& path) {
    return read_bytes(path);
}

// Hidden files are listed too, which is what lets the tests notice a temporary file left behind.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// The PGM or PPM that pdftoppm wrote, as an image of the image library.
Image Rendered(const std::string& path) {
    PmImage* loaded = nullptr;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would
    // swallow leading pixels whose value happens to be that of a space or newline.
    in.get();
    // A missing or malformed file gives an empty image, which the caller asserts on.
    if (!in || w <= 0 || h <= 0)
        return Image();
    const int channels = magic == "P6" ? 3 : 1;
    std::vector<unsigned char> data(size_t(w) * h * channels);
    in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
    Image image =
        make_image(channels == 3 ? PM_IMAGE_COLOUR : PM_IMAGE_GREY, w, h, [&](int x, int y, int c) {
            // PPM stores red, green, blue while the image library counts channels from blue, so
            // the order is turned round. At width 160, the blue of x=2, y=1 (c=0) is byte
            // (160+2)*3+2 = 488.
            return channels == 3 ? data[(size_t(y) * w + x) * 3 + (2 - c)]
                                 : data[size_t(y) * w + x];
        });
    (void)loaded;
    return image;
}

} // namespace

// The five pages mix colour, grey and black-and-white with three file formats, and no two share a
// size, so a swapped or repeated page shows up in the table below.
TEST(PdfLibrary, EachPageIsItsImageAtItsOwnSizeAndJpegBytesGoInUntouched) {
    TempDir dir;
    std::vector<Page> pages;
    pages.push_back(SavePage(dir, "Image0001.jpg", PM_IMAGE_COLOUR, PM_FORMAT_JPEG, 300));
    pages.push_back(SavePage(dir, "Image0002.bmp", PM_IMAGE_GREY, PM_FORMAT_BMP, 200, 300, 410));
    pages.push_back(SavePage(dir, "Image0003.bmp", PM_IMAGE_BW, PM_FORMAT_BMP, 300, 403, 500));
    pages.push_back(SavePage(dir, "Image0004.png", PM_IMAGE_COLOUR, PM_FORMAT_PNG, 150, 200, 260));
    pages.push_back(SavePage(dir, "Image0005.bmp", PM_IMAGE_COLOUR, PM_FORMAT_BMP, 300, 250, 300));
    std::vector<std::string> paths;
    for (const auto& p : pages)
        paths.push_back(p.path);
    const std::string out = dir.file("Book001.PDF");
    ASSERT_EQ(WritePdf(paths, out), 0);
    ExpectQpdfClean(out);
    int32_t count = 0;
    EXPECT_EQ(Pdf().checkDocument(out.c_str(), &count), 0);
    EXPECT_EQ(count, 5);

    // The resolution that pdfimages reports follows from the size at which the image is drawn: 400
    // pixels at 300 ppi must cover 96 points. Matching ppi values therefore prove the physical
    // size, and that the margins did not scale the picture.
    struct Expect {
        int width, height, ppi;
        const char* encoding;
        const char* color;
        int bpc;
    } expect[] = {{400, 520, 300, "jpeg", "rgb", 8},
                  {300, 410, 200, "image", "gray", 8},
                  {403, 500, 300, "ccitt", "gray", 1},
                  {200, 260, 150, "image", "rgb", 8},
                  {250, 300, 300, "image", "rgb", 8}};
    const auto rows = PdfImages(out);
    // Must stop the test on a mismatch, since the loop uses the row number as an index into the
    // five expectations.
    ASSERT_EQ(rows.size(), 5u);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].page, int(i) + 1);
        EXPECT_EQ(rows[i].width, expect[i].width);
        EXPECT_EQ(rows[i].height, expect[i].height);
        EXPECT_EQ(rows[i].xppi, expect[i].ppi);
        EXPECT_EQ(rows[i].yppi, expect[i].ppi);
        EXPECT_EQ(rows[i].encoding, expect[i].encoding);
        EXPECT_EQ(rows[i].color, expect[i].color);
        EXPECT_EQ(rows[i].bpc, expect[i].bpc);
    }
    // The JPEG stream is the page file itself.
    RunTool({"pdfimages", "-j", "-f", "1", "-l", "1", out, dir.file("x")});
    // With -j a JPEG stream is written out as stored, and the numbering of extracted images starts
    // at 000, so this file holds the exact bytes embedded for page one.
    EXPECT_EQ(Bytes(dir.file("x-000.jpg")), Bytes(pages[0].path));
    // The document information.
    const std::string info = RunTool({"pdfinfo", out});
    // The spaces are pdfinfo's column padding and belong to the match.
    EXPECT_NE(info.find("Producer:        Pagemint"), std::string::npos) << info;
    EXPECT_NE(info.find("CreationDate:"), std::string::npos) << info;
    // Only the document in the folder besides the pages: no temporary file stays.
    EXPECT_EQ(Names(dir.path()).count("Book001.PDF"), 1u);
    for (const auto& name : Names(dir.path()))
        EXPECT_EQ(name.find(".pagemint"), std::string::npos) << name;
}

// Each image read back out of the document is the page file, pixel for pixel (JPEG: the
// same bytes); rendered at its own resolution without margins, each page looks like it.
TEST(PdfLibrary, PagesComeBackOutOfTheDocumentAsTheyWent) {
    TempDir dir;
    std::vector<Page> pages;
    pages.push_back(SavePage(dir, "a.jpg", PM_IMAGE_COLOUR, PM_FORMAT_JPEG, 100, 240, 300));
    pages.push_back(SavePage(dir, "b.bmp", PM_IMAGE_BW, PM_FORMAT_BMP, 100, 203, 150));
    pages.push_back(SavePage(dir, "c.bmp", PM_IMAGE_COLOUR, PM_FORMAT_BMP, 100, 160, 120));
    pages.push_back(SavePage(dir, "d.png", PM_IMAGE_GREY, PM_FORMAT_PNG, 100, 160, 120));
    pages.push_back(SavePage(dir, "e.bmp", PM_IMAGE_GREY, PM_FORMAT_BMP, 100, 161, 120));
    std::vector<std::string> paths;
    for (const auto& p : pages)
        paths.push_back(p.path);
    const std::string out = dir.file("r.pdf");
    // All pages are 100 ppi and the margin is zero, so rendering at 100 dpi gives one output pixel
    // per image pixel and the sizes can be compared exactly.
    ASSERT_EQ(WritePdf(paths, out, 0.0), 0);
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        const PmImage* page = pages[i].image.get();
        const std::string n = std::to_string(i + 1);
        const std::string prefix = dir.file("page" + n);
        // The first page is the JPEG, whose embedded bytes are compared in the test above; here it
        // goes through the rendering check alone.
        if (i > 0) {
            // Limiting the range to one page makes its image number 000, whatever the page number:
            // page 2 lands in page2-000.png.
            RunTool({"pdfimages", "-png", "-f", n, "-l", n, out, prefix});
            PmImage* loaded = nullptr;
            int32_t format = PM_FORMAT_DETECT;
            ASSERT_EQ(il().loadImage(&loaded, (prefix + "-000.png").c_str(), &format, 1, 0, 0,
                                     nullptr, nullptr),
                      0);
            Image extracted(loaded);
            EXPECT_EQ(max_difference(extracted.get(), page), 0);
        }
        int status = -1;
        const bool colour = page->header->type == PM_IMAGE_COLOUR;
        // The argument list has a fixed length, so both variants fill the same two places: grey
        // asks for -gray twice, and colour repeats the resolution, which changes nothing.
        const std::string said =
            RunTool({"pdftoppm", "-r", "100", "-f", n, "-l", n, "-singlefile",
                     colour ? "-r" : "-gray", colour ? "100" : "-gray", out, prefix},
                    &status);
        ASSERT_EQ(status, 0) << said;
        // With -singlefile the tool adds no page number to the prefix, just the extension that
        // fits the colour mode.
        Image rendered = Rendered(prefix + (colour ? ".ppm" : ".pgm"));
        ASSERT_TRUE(rendered);
        ASSERT_EQ(rendered->header->width, page->header->width);
        ASSERT_EQ(rendered->header->height, page->header->height);
        // Black pixels are counted instead of compared one by one, because smoothing and a small
        // shift change single pixels along the edges. The count may differ by a twentieth plus
        // one: 10000 black pixels allow 501.
        if (page->header->type == PM_IMAGE_BW) {
            int black = 0, blackRendered = 0;
            for (int y = 0; y < page->header->height; ++y)
                for (int x = 0; x < page->header->width; ++x) {
                    black += sample(page, x, y) == 0;
                    blackRendered += sample(rendered.get(), x, y) < 128;
                }
            EXPECT_NEAR(blackRendered, black, black / 20 + 1) << "black stays black";
        } else {
            // The renderer places the image to within a pixel, so the picture agrees on average.
            const int w = page->header->width, h = page->header->height;
            EXPECT_LT(mean_difference(rendered.get(), page, 0, 0, w, h), 24.0);
        }
    }
}

// The writer's result is an errno value for file system errors and its own code for a bad page.
// Each failed attempt goes to a different name, and the folder is compared as a whole after the
// three of them.
TEST(PdfLibrary, ANameThatIsTakenOrAPageThatIsNoImageLeavesNothingBehind) {
    TempDir dir;
    Page page = SavePage(dir, "p.jpg", PM_IMAGE_COLOUR, PM_FORMAT_JPEG, 300);
    const std::string taken = dir.file("Book001.PDF");
    write_bytes(taken, {'m', 'i', 'n', 'e'});
    EXPECT_EQ(WritePdf({page.path}, taken), EEXIST);
    EXPECT_EQ(Bytes(taken), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));

    write_bytes(dir.file("notes.bmp"), {'h', 'e', 'l', 'l', 'o'});
    // The bad page comes second, behind a sound one, so the failure must be handled with a valid
    // page already in the list.
    EXPECT_EQ(WritePdf({page.path, dir.file("notes.bmp")}, dir.file("Book002.PDF")),
              PM_PDF_BAD_PAGE);
    EXPECT_EQ(WritePdf({page.path}, dir.file("missing/Book003.PDF")), ENOENT);
    // Comparing the full set also catches partial documents and temporary files under names this
    // test does not know.
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"p.jpg", "Book001.PDF", "notes.bmp"}));

    // A document cut short is not taken for a sound one.
    ASSERT_EQ(WritePdf({page.path, page.path}, dir.file("whole.pdf")), 0);
    std::vector<uint8_t> bytes = Bytes(dir.file("whole.pdf"));
    // A PDF keeps its cross-reference data and trailer at the end, so half the file has lost what
    // a reader starts from.
    bytes.resize(bytes.size() / 2);
    write_bytes(dir.file("half.pdf"), bytes);
    int32_t count = -1;
    EXPECT_NE(Pdf().checkDocument(dir.file("half.pdf").c_str(), &count), 0);
    EXPECT_EQ(Pdf().checkDocument(dir.file("whole.pdf").c_str(), &count), 0);
    EXPECT_EQ(count, 2);
}

// The extension point: an extra object and a page overlay carry an invisible text layer.
TEST(PdfLibrary, AnOverlayCarriesTextOverTheImage) {
    TempDir dir;
    Page page = SavePage(dir, "p.jpg", PM_IMAGE_COLOUR, PM_FORMAT_JPEG, 300);
    const std::string out = dir.file("text.pdf");
    ASSERT_EQ(
        WritePdf(
            {page.path, page.path}, out, 8.0,
            [](PmPelora* pdf) {
                uint32_t font = 0;
                // A failed assertion in here leaves just the lambda; WritePdf still finishes the
                // document and destroys the object.
                ASSERT_EQ(Pdf().addObject(pdf, "/Type /Font /Subtype /Type1 /BaseFont /Helvetica",
                                          nullptr, 0, &font),
                          0);
                // addObject hands back the object's number, which makes the reference: number 7
                // would give "/Font << /F1 7 0 R >>". The name F1 must match the one the text
                // below selects.
                const std::string resources = "/Font << /F1 " + std::to_string(font) + " 0 R >>";
                // "3 Tr" selects the invisible text mode: nothing is painted, yet the words can be
                // searched and extracted.
                const std::string text = "BT 3 Tr /F1 40 Tf 20 300 Td (Chapter One) Tj ET";
                // Pages are counted from zero here and from one in pdftotext, so the text must
                // appear on page 2 and be absent from page 1.
                ASSERT_EQ(Pdf().setPageOverlay(pdf, 1, text.data(), text.size(), resources.c_str()),
                          0);
            }),
        0);
    ExpectQpdfClean(out);
    EXPECT_EQ(RunTool({"pdftotext", "-f", "1", "-l", "1", out, "-"}).find("Chapter"),
              std::string::npos);
    EXPECT_NE(RunTool({"pdftotext", "-f", "2", "-l", "2", out, "-"}).find("Chapter One"),
              std::string::npos);
}

// The TIFF library: JPEG pages kept as they are when the quality asks for JPEG, lossless
// compression otherwise, G4 for black and white, nothing at all for the plain mode.
TEST(TiffLibrary, MultiPageFileKeepsEveryPageInOrderWithTheChosenCompression) {
    TempDir dir;
    std::vector<Page> pages;
    pages.push_back(SavePage(dir, "a.jpg", PM_IMAGE_COLOUR, PM_FORMAT_JPEG, 300));
    pages.push_back(SavePage(dir, "b.bmp", PM_IMAGE_GREY, PM_FORMAT_BMP, 200, 300, 410));
    pages.push_back(SavePage(dir, "c.bmp", PM_IMAGE_BW, PM_FORMAT_BMP, 300, 403, 500));
    pages.push_back(SavePage(dir, "d.png", PM_IMAGE_COLOUR, PM_FORMAT_PNG, 150, 200, 260));
    // Here the star stands just between the paths, with none after the last, unlike the list
    // WritePdf builds.
    const std::string list =
        pages[0].path + "*" + pages[1].path + "*" + pages[2].path + "*" + pages[3].path;
    // Expected compression per page for one mode and quality. In mode 1, quality 70 gives JPEG and
    // quality 100 gives deflate, with the black-and-white page in G4 both times; mode 0 leaves all
    // four uncompressed.
    struct Case {
        int mode, quality;
        uint16_t compression[4];
    } cases[] = {
        {1, 70, {COMPRESSION_JPEG, COMPRESSION_JPEG, COMPRESSION_CCITTFAX4, COMPRESSION_JPEG}},
        {1,
         100,
         {COMPRESSION_ADOBE_DEFLATE, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_CCITTFAX4,
          COMPRESSION_ADOBE_DEFLATE}},
        {0, 100, {COMPRESSION_NONE, COMPRESSION_NONE, COMPRESSION_NONE, COMPRESSION_NONE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.quality));
        // Each case needs its own file, since a taken name is refused: Doc170.tif, Doc1100.tif and
        // Doc0100.tif.
        const std::string out =
            dir.file("Doc" + std::to_string(c.mode) + std::to_string(c.quality) + ".tif");
        ASSERT_EQ(Convert()(list.c_str(), out.c_str(), c.mode, c.quality), 0);
        int status = -1;
        const std::string info = RunTool({"tiffinfo", out}, &status);
        EXPECT_EQ(status, 0) << info;
        TIFF* tif = TIFFOpen(out.c_str(), "r");
        ASSERT_TRUE(tif);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            // TIFFOpen has already read the first directory, so moving on starts with the second
            // page.
            if (i > 0) {
                ASSERT_TRUE(TIFFReadDirectory(tif));
            }
            uint16_t compression = 0;
            uint32_t w = 0, h = 0;
            float xres = 0;
            TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
            TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
            TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
            TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
            EXPECT_EQ(compression, c.compression[i]);
            const PmImage* page = pages[size_t(i)].image.get();
            EXPECT_EQ(int(w), page->header->width);
            EXPECT_EQ(int(h), page->header->height);
            // The resolution is stored as a fraction and read as a float, so it is rounded:
            // 299.9999 counts as 300.
            EXPECT_EQ(int(xres + 0.5f), page->header->xdpi);
            if (i == 0 && compression == COMPRESSION_JPEG) {
                // The page file is the strip, byte for byte.
                const std::vector<uint8_t> file = Bytes(pages[0].path);
                // The 16 spare bytes let a strip that is longer than the page file show up as a
                // difference, where an exact buffer would cut it to a matching length.
                std::vector<uint8_t> strip(file.size() + 16);
                const tmsize_t n = TIFFReadRawStrip(tif, 0, strip.data(), tmsize_t(strip.size()));
                // A read error returns -1 and leaves an empty strip, which fails the comparison.
                strip.resize(n > 0 ? size_t(n) : 0);
                EXPECT_EQ(strip, file);
            }
            // Decoded, the page comes back (exactly where nothing lossy was done).
            std::vector<uint32_t> rgba(size_t(w) * h);
            // The orientation puts the top row first; libtiff's plain RGBA call would start at the
            // bottom and the rows would not line up with the page.
            ASSERT_TRUE(TIFFReadRGBAImageOriented(tif, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0));
            // A black-and-white page is rebuilt as grey because the decoder delivers it as 0 and
            // 255; the expected value below is spread to the same range.
            Image back = make_image(
                page->header->type == PM_IMAGE_BW ? PM_IMAGE_GREY : page->header->type, int(w),
                int(h), [&](int x, int y, int ch) {
                    const uint32_t p = rgba[size_t(y) * w + x];
                    return int(ch == 0 ? TIFFGetB(p) : ch == 1 ? TIFFGetG(p) : TIFFGetR(p));
                });
            // The first page is excluded because its JPEG data is kept, not encoded again. It may
            // differ by 4, which leaves room for decoder rounding, pages newly encoded as JPEG by
            // 60, and the rest must match exactly.
            const bool lossy = compression == COMPRESSION_JPEG && i != 0;
            int worst = 0;
            // Every third pixel in both directions is enough: a 400 by 520 page still gives 134 *
            // 174 = 23316 positions.
            for (int y = 0; y < int(h); y += 3)
                for (int x = 0; x < int(w); x += 3)
                    for (int ch = 0; ch < (page->header->type == PM_IMAGE_COLOUR ? 3 : 1); ++ch) {
                        const int want = page->header->type == PM_IMAGE_BW
                                             ? (sample(page, x, y) ? 255 : 0)
                                             : sample(page, x, y, ch);
                        worst = std::max(worst, std::abs(want - sample(back.get(), x, y, ch)));
                    }
            EXPECT_LE(worst, lossy ? 60 : (i == 0 ? 4 : 0));
        }
        // No fifth directory may follow the four pages.
        EXPECT_FALSE(TIFFReadDirectory(tif));
        TIFFClose(tif);
    }
    // A taken name is left alone.
    write_bytes(dir.file("Doc.tif"), {'m', 'i', 'n', 'e'});
    EXPECT_EQ(Convert()(pages[0].path.c_str(), dir.file("Doc.tif").c_str(), 1, 70), EEXIST);
    EXPECT_EQ(Bytes(dir.file("Doc.tif")), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
    for (const auto& name : Names(dir.path()))
        EXPECT_EQ(name.find(".pagemint"), std::string::npos) << name;
}

// A writer killed in the middle of a document leaves no file under the final name, and the
// pages untouched; only a hidden temporary file may stay behind.
TEST(PdfLibrary, AWriterKilledMidwayLeavesNoDocumentUnderItsName) {
    TempDir dir;
    Page page = SavePage(dir, "big.jpg", PM_IMAGE_COLOUR, PM_FORMAT_JPEG, 300, 2400, 3200);
    const std::vector<uint8_t> before = Bytes(page.path);
    const std::string out = dir.file("Book001.PDF");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child inherits the loaded pages and writes into the same folder. It leaves through
    // _exit, so it does not run the exit handlers or flush the buffered output it inherited from
    // the test process.
    if (child == 0) {
        // Slow enough to be caught in the middle: many pages, each copied from the file.
        std::vector<std::string> pages(4000, page.path);
        ::_exit(WritePdf(pages, out) == 0 ? 0 : 1);
    }
    bool caught = false;
    // Looks about once a millisecond, for 30 seconds or somewhat more, then gives up with caught
    // still false.
    for (int i = 0; i < 30000 && !caught; ++i) {
        for (const auto& name : Names(dir.path()))
            if (name.rfind(".pagemint-", 0) == 0 &&
                fs::file_size(dir.path() / name) > 4 * before.size())
                caught = true;
        if (!caught)
            ::usleep(1000);
    }
    ::kill(child, SIGKILL);
    // SIGKILL cannot be handled, so the writer gets no chance to tidy up. Waiting for the child
    // makes sure it is gone before the folder is examined.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(caught) << "the writer finished before it could be stopped";
    // The final name must not exist at this point, which holds only if the document gets that name
    // after its contents are complete.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(Bytes(page.path), before);
}
