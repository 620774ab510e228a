// Small documents of CID-keyed fonts that other readers draw although
// their programs are missing or of another kind, for the raster and the
// PostScript tests alike: a font left out by a word processor (Identity-H
// with a ToUnicode map), fonts of a Chinese, Japanese or Korean character
// collection with no program, an embedded encoding CMap written with
// bfchar and bfrange blocks, a Type 1 program under a CIDFontType0, a
// TrueType subset without cmap, name, post or OS/2, and fonts left out
// whose ToUnicode is the name of the identity CMap.
#pragma once

#include <string>

#include "support/TestPaths.h"

namespace qvxtest {

// Identity-H, CIDFontType2 "Arial,Bold", not embedded, with "W" widths and
// a ToUnicode map that gives Polish and Latin letters to its CIDs.
std::string nonEmbeddedIdentityFontPdf();

// Japanese text in a CIDFontType0 of Adobe-Japan1 with no program, through
// UniJIS-UCS2-H, or UniJIS-UCS2-V when vertical.
std::string japaneseCollectionFontPdf(bool vertical);
inline std::string japaneseHorizontalFontPdf() { return japaneseCollectionFontPdf(false); }
inline std::string japaneseVerticalFontPdf() { return japaneseCollectionFontPdf(true); }

// Two pages of Japanese text in four Type 0 fonts of Adobe-Japan1 with no
// program (three horizontal, one vertical; UniJIS-UCS2-H/-V): page 1 shows
// the characters of kStandInPage1Text, page 2 those of kStandInPage2Text,
// so that every font resource is drawn with the same installed stand-in.
std::string japaneseStandInFontsPdf();
// The characters shown (Unicode), by page.
extern const char16_t kStandInPage1Text[];
extern const char16_t kStandInPage2Text[];

// One page whose drawing first costs more than an eighth of the work a
// page may take (a string of heavyBytes letters of Helvetica, invisible),
// then shows the characters of kStandInPage1Text in a Type 0 font of
// Adobe-Japan1 with no program (UniJIS-UCS2-H).
std::string japaneseAfterHeavyTextPdf(int heavyBytes);

// DejaVu Sans embedded as a CIDFontType2 (CIDToGIDMap Identity) under an
// embedded encoding CMap whose bfchar and bfrange entries give the glyph
// numbers of "Hello". Empty when DejaVu Sans is not installed.
std::string bfEncodingCMapPdf();

// The URW Nimbus Sans Type 1 program embedded as the FontFile of a
// CIDFontType0 (Identity-H): its CIDs are the program's glyph numbers,
// those of "Hello". Empty when the file is not installed.
std::string type1UnderCidFontPdf();

// The four-glyph TrueType subset of ttftest::bareSubsetFont (no cmap, name,
// post or OS/2; its hinting program damaged when damagedHinting) embedded
// as a CIDFontType2 under Identity-H: its CIDToGIDMap stream sends CIDs 1
// to 4 to glyphs 4 to 1, or with identityMap it is /Identity.
std::string bareTrueTypeSubsetPdf(bool damagedHinting, bool identityMap);
inline std::string bareSubsetDamagedHintingPdf() { return bareTrueTypeSubsetPdf(true, false); }
inline std::string bareSubsetDamagedHintingIdentityPdf() { return bareTrueTypeSubsetPdf(true, true); }
inline std::string bareSubsetPdf() { return bareTrueTypeSubsetPdf(false, false); }

// A CIDFontType2 under Identity-H, not embedded, whose "ToUnicode" is the
// name Identity-H (or Identity-V): its codes are the Unicode values of the
// text. No installed font answers the names Arial and Arial,Bold; DejaVuSans
// is the font fonts-dejavu-core installs (empty when it is not installed).
std::string identityToUnicodeNamePdf(const char* baseFont, const char* toUnicodeName);
inline std::string identityToUnicodeNameStandInPdf() {
    return identityToUnicodeNamePdf("Arial", "Identity-H");
}
inline std::string identityVToUnicodeNameStandInPdf() {
    return identityToUnicodeNamePdf("Arial,Bold", "Identity-V");
}
inline std::string identityToUnicodeNameInstalledPdf() {
    return identityToUnicodeNamePdf("DejaVuSans", "Identity-H");
}

// The file that a comparison renders: the document that makeDocument
// writes (as cid.pdf in dir), or else the corpus file. Empty, with the
// reason in *missing, when the document cannot be made (its font is not
// installed) or the corpus file is not there.
std::string fixtureOrCorpusFile(const TempDir& dir, std::string (*makeDocument)(),
                                const char* corpusFile, std::string* missing);

}  // namespace qvxtest
