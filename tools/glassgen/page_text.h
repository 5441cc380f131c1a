// The words on the sample page.
#pragma once

namespace glassgen::text {

// The page's words are decoded as UTF-8. Headings, caption and folio are drawn without word wrap,
// so each has to fit the text column, 4.85 inches on glassgen's page.
inline constexpr const char* kRunningHead = "ON PAPER AND LIGHT";
inline constexpr const char* kChapter = "Chapter Three";
inline constexpr const char* kTitle = "The Patience of Paper";
inline constexpr const char* kCaption =
    "Figure 3.  Morning over the reservoir, printed from a coarse halftone plate.";
inline constexpr const char* kFolio = "37";

// Each comma ends a paragraph; literals with no comma between them join into one string. The space
// before a closing quote matters: without it "held" and "it" would print as "heldit". The first
// entry is set without an indent, the later ones with it. An extra line here pushes the picture
// and the text after it down by 14 points.
inline constexpr const char* kBefore[] = {
    "A book that has been read for a hundred years keeps a record of every hand that held "
    "it. The corners soften, the margins take on the colour of weak tea, and the gutter, "
    "where the pages meet the spine, grows darker than the rest because light and air "
    "reach it last. None of this harms the words. Ink laid down by a good press sits in "
    "the fibres of the sheet rather than on top of it, and it will outlast the binding, "
    "the shelf and very often the library itself.",
    "To copy such a page is to ask it to lie still under glass. It will not lie quite "
    "flat, and it will not lie quite straight: a thick volume opens with a curve, and the "
    "page rests a few degrees askew however carefully it is placed. A patient copier "
    "learns to find the edges of the paper against the dark lid, to turn the page upright "
    "again, and to leave the reader nothing to notice.",
};

// Set below the caption, every paragraph indented. These take what height is left above the bottom
// margin, and lines that do not fit are dropped, since there is no second page.
inline constexpr const char* kAfter[] = {
    "Pictures ask for more care still. A photograph in a printed book is not a photograph "
    "at all but a field of tiny dots, arranged on a screen so fine that the eye blends "
    "them into smooth grey and colour. Copy it at the wrong resolution and the screen "
    "beats against the grid of the copy, and a calm sky fills with ripples that were never "
    "there. The cure is to soften the dots just enough that they merge again, and then to "
    "restore the edges that the softening took away.",
    "Text wants the opposite treatment. Letters should come out crisp and black on a clean "
    "white ground, with the faint show-through of the next leaf removed, so that the copy "
    "reads better than the worn original. Between these two demands lies most of the craft "
    "of copying books, and most of its pleasure: each page is a small problem, and each "
    "one, solved, goes on to be read again.",
};

} // namespace glassgen::text
