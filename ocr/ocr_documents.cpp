/*
 * Joins the results of separately recognised pages into one string, either plain text or a
 * complete hOCR document. Both functions keep the order of the vector they get and write no file
 * themselves.
 */
#include "ocr/ocr_documents.h"

namespace pm::ocr {

namespace {

// Works in a single pass, so the ampersands it writes are not escaped again. UTF-8 letters pass
// through intact, as none of their bytes equals one of the four ASCII characters.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

std::string TextDocument(const std::vector<const RecognisedPage*>& pages) {
    std::string out;
    for (size_t i = 0; i < pages.size(); ++i) {
        // Three pages give two form feeds. A page without text still gets its separator, so later
        // pages keep their position.
        if (i > 0)
            out += '\f';
        out += pages[i]->text;
    }
    return out;
}

std::string HocrDocument(const std::vector<const RecognisedPage*>& pages,
                         const std::string& title) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"\n"
        "    \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n"
        " <head>\n  <title>" +
        Escaped(title) +
        "</title>\n"
        "  <meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\"/>\n"
        "  <meta name=\"ocr-system\" content=\"tesseract\"/>\n"
        "  <meta name=\"ocr-capabilities\" content=\"ocr_page ocr_carea ocr_par ocr_line "
        "ocrx_word ocrp_wconf\"/>\n"
        " </head>\n <body>\n";
    // The page elements are markup already and go in unescaped; only the title needs escaping.
    for (const RecognisedPage* page : pages)
        out += page->hocr;
    out += " </body>\n</html>\n";
    return out;
}

} // namespace pm::ocr
