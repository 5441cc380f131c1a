// `ConvertMutil`: page files into one TIFF file, one directory per page, in list order.
//
// What the mode flag and the quality (the job's "Tif Quality" × 10) choose:
// - mode 0: uncompressed ("Uncompressed TIFF", and the multi-page file an OCR program reads);
// - mode 1, quality 100: lossless: Deflate with the horizontal predictor for grey and colour;
// - mode 1, quality below 100: JPEG at that quality. A JPEG page is not decoded at all: its
//   file becomes the page's single strip (JPEG-in-TIFF), so nothing is lost twice.
// Black-and-white pages are CCITT G4 in both compressed cases, and stay 1-bit when plain.
// The file is written to a temporary name beside the destination, flushed, and then given the
// destination's name only if nothing has it.
#include <cerrno>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include "components/pagefile/page_raster.h"
#include "platform/core/file_util.h"

namespace {

using pm::pagefile::Format;
using pm::pagefile::JpegInfo;
using pm::pagefile::Raster;

struct Choice {
    int mode;
    int quality;
    bool jpeg() const { return mode != 0 && quality > 0 && quality < 100; }
};

void SetResolution(TIFF* tif, double xdpi, double ydpi) {
    if (xdpi <= 0)
        return;
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(xdpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(ydpi > 0 ? ydpi : xdpi));
}

void PageFields(TIFF* tif, uint32_t page, uint32_t pages) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, pages > 1 ? FILETYPE_PAGE : 0);
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page),
                 static_cast<uint16_t>(pages));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "Pagemint");
}

// The JPEG file as the page's only strip, untouched.
int WriteJpegPage(TIFF* tif, const std::string& path, const JpegInfo& info, uint32_t page,
                  uint32_t pages) {
    std::string data;
    if (!pm::pagefile::ReadWholeFile(path, data) || data.size() != info.fileSize)
        return errno ? errno : EIO;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, info.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, info.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, info.components);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    if (info.components == 3) {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, static_cast<uint16_t>(info.hSampling),
                     static_cast<uint16_t>(info.vSampling));
    } else {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                     info.components == 4 ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_MINISBLACK);
    }
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, info.height);
    SetResolution(tif, info.xdpi, info.ydpi);
    PageFields(tif, page, pages);
    if (TIFFWriteRawStrip(tif, 0, data.data(), static_cast<tmsize_t>(data.size())) < 0)
        return EIO;
    return TIFFWriteDirectory(tif) ? 0 : EIO;
}

int WriteRasterPage(TIFF* tif, const Raster& r, const Choice& choice, uint32_t page,
                    uint32_t pages) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, r.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, r.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, r.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, r.channels);
    uint32_t rowsPerStrip = r.height;
    if (r.bits == 1) {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_COMPRESSION,
                     choice.mode ? COMPRESSION_CCITTFAX4 : COMPRESSION_NONE);
    } else {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                     r.channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        if (choice.jpeg()) {
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
            TIFFSetField(tif, TIFFTAG_JPEGQUALITY, choice.quality);
            rowsPerStrip = 64; // a multiple of the JPEG block height
        } else if (choice.mode) {
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
            TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
            TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 3);
            rowsPerStrip = 64;
        } else {
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
            rowsPerStrip = 64;
        }
    }
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    SetResolution(tif, r.xdpi, r.ydpi);
    PageFields(tif, page, pages);
    for (uint32_t y = 0; y < r.height; ++y)
        if (TIFFWriteScanline(tif,
                              const_cast<unsigned char*>(r.pixels.data() + size_t(y) * r.stride()),
                              y, 0) < 0)
            return EIO;
    return TIFFWriteDirectory(tif) ? 0 : EIO;
}

int WritePages(TIFF* tif, const std::vector<std::string>& pages, const Choice& choice) {
    const uint32_t count = static_cast<uint32_t>(pages.size());
    for (uint32_t i = 0; i < count; ++i) {
        int error = 0;
        JpegInfo info;
        if (choice.jpeg() && pm::pagefile::Sniff(pages[i]) == Format::Jpeg &&
            pm::pagefile::ReadJpegInfo(pages[i], info) == 0 && info.components != 4) {
            error = WriteJpegPage(tif, pages[i], info, i, count);
        } else {
            Raster raster;
            error = pm::pagefile::DecodePage(pages[i], raster);
            if (error == 0)
                error = WriteRasterPage(tif, raster, choice, i, count);
        }
        if (error)
            return error;
    }
    return 0;
}

} // namespace

// source: one path, or paths separated by "*". Returns 0 or an errno (EEXIST when the
// destination's name is taken), or -2 when a page is not an image.
extern "C" __attribute__((visibility("default"))) int
ConvertMutil(const char* source, const char* destination, int mode, int quality) {
    if (!source || !destination || !*source || !*destination)
        return EINVAL;
    std::vector<std::string> pages;
    const std::string list = source;
    for (size_t start = 0;;) {
        const size_t star = list.find('*', start);
        const std::string path =
            list.substr(start, star == std::string::npos ? star : star - start);
        if (!path.empty())
            pages.push_back(path);
        if (star == std::string::npos)
            break;
        start = star + 1;
    }
    const std::string dest = destination;
    const size_t slash = dest.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : dest.substr(0, slash + 1);
    std::string temp;
    const int fd = pm::file::createTempIn(folder, temp, ".tif");
    if (fd < 0)
        return errno;
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFFdOpen(fd, temp.c_str(), "w");
    int error = tif ? WritePages(tif, pages, Choice{mode, quality}) : EIO;
    if (tif) {
        if (!TIFFFlush(tif) && error == 0)
            error = EIO;
        if (error == 0 && ::fsync(fd) != 0)
            error = errno;
        TIFFClose(tif); // closes fd
    } else {
        ::close(fd);
    }
    if (error == 0)
        error = pm::file::publishNoReplace(temp, dest);
    if (error != 0)
        ::unlink(temp.c_str());
    return error;
}

// Reads a written file back: every directory, and every strip within the file's length. Returns
// 0 with *pages set, or -2 when the file is not sound.
extern "C" __attribute__((visibility("default"))) int Sambre_CheckFile(const char* path,
                                                                       int* pages) {
    struct stat st;
    if (!path || ::stat(path, &st) != 0)
        return errno ? errno : EINVAL;
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    TIFF* tif = TIFFOpen(path, "r");
    if (!tif)
        return pm::pagefile::kBadPage;
    int count = 0;
    bool sound = true;
    do {
        ++count;
        uint64_t* offsets = nullptr;
        uint64_t* counts = nullptr;
        const uint32_t strips = TIFFNumberOfStrips(tif);
        sound = strips > 0 && TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) &&
                TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
        for (uint32_t s = 0; sound && s < strips; ++s)
            sound = counts[s] > 0 && offsets[s] + counts[s] <= static_cast<uint64_t>(st.st_size);
    } while (sound && TIFFReadDirectory(tif));
    TIFFClose(tif);
    if (!sound)
        return pm::pagefile::kBadPage;
    if (pages)
        *pages = count;
    return 0;
}
