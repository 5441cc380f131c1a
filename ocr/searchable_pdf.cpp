#include "ocr/searchable_pdf.h"

#include <cerrno>

#include <zlib.h>

#include "ocr/text_layer.h"

namespace pm::ocr {

namespace {

// The font's big streams (the glyph map is 128 KiB of one repeated pair) go in compressed.
bool Deflate(const std::string& in, std::string& out) {
    uLongf size = compressBound(in.size());
    out.resize(size);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(in.data()), in.size(), 9) != Z_OK)
        return false;
    out.resize(size);
    return true;
}

} // namespace

int AddTextLayers(const PeloraApi* api, PmPelora* pdf, const std::vector<std::string>& pages,
                  const std::map<std::string, const RecognisedPage*>& recognised) {
    static const std::vector<FontObject> font = GlyphlessFontObjects();
    if (font.empty())
        return ENOENT;
    // Objects referred to go in before those that refer to them.
    std::vector<uint32_t> numbers(font.size());
    for (size_t i = font.size(); i-- > 0;) {
        const FontObject& o = font[i];
        std::string dictionary = o.dictionary;
        // The writer takes the text between "<<" and ">>".
        dictionary = dictionary.substr(2, dictionary.size() - 4);
        for (size_t r = 0; r < font.size(); ++r) {
            const std::string mark = "{" + std::to_string(r) + "}";
            for (size_t at; (at = dictionary.find(mark)) != std::string::npos;)
                dictionary.replace(at, mark.size(), std::to_string(numbers[r]) + " 0 R");
        }
        std::string data;
        if (o.isStream) {
            if (!Deflate(o.stream, data))
                return ENOMEM;
            dictionary += " /Filter /FlateDecode";
        }
        if (const int error =
                api->addObject(pdf, dictionary.c_str(), o.isStream ? data.data() : nullptr,
                               data.size(), &numbers[i]))
            return error;
    }
    const std::string resources = "/Font << /OcrText " + std::to_string(numbers[0]) + " 0 R >>";
    for (size_t k = 0; k < pages.size(); ++k) {
        const auto found = recognised.find(pages[k]);
        if (found == recognised.end())
            continue;
        const RecognisedPage& page = *found->second;
        // The overlay is drawn in the image's pixels, origin at its lower left.
        const std::string ops =
            TextLayerOperators(page, {0, 0, double(page.width), double(page.height)}, "/OcrText");
        if (const int error = api->setPageOverlay(pdf, static_cast<int32_t>(k), ops.data(),
                                                  ops.size(), resources.c_str()))
            return error;
    }
    return 0;
}

} // namespace pm::ocr
