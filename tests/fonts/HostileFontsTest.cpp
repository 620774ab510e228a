// Damaged and crafted font dictionaries: each gives a font or an empty slot,
// and decoding, metrics and location stay within bounds.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fonts/FontDict.h"
#include "fonts/FontLocation.h"
#include "fonts/FontsTestSupport.h"
#include "fonts/PdfFontTestSupport.h"

namespace {

// Each body becomes object 10 of its own small document and goes through the whole path: FontDict
// construction, decoding of a short byte string, then location in both modes. Several bodies refer
// back to object 10, so a dictionary turns up where a stream or a descendant is expected.
TEST(HostileFontsTest, DamagedDictionariesStayInBounds) {
    const char* const fonts[] = {
        // A descendant that is the Type 0 font itself.
        "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [10 0 R] >>",
        "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 "
        "/CIDSystemInfo << /Registry (A) /Ordering (B) >> /W [-1 -1 500 2147483647 [1 2 3] -5 3 9] "
        "/W2 [0 [1 2] 4294967295 1 1 1 1] /DW -2147483648 /DW2 [1e308 -1e308] "
        "/CIDToGIDMap 10 0 R /FontDescriptor 10 0 R >>] >>",
        "<< /Subtype /TrueType /FirstChar -5 /LastChar 100000 /Widths [1e308 -1e308 /x] "
        "/FontMatrix [0 0] /Encoding 10 0 R /FontDescriptor << /FontBBox [1e308] /Flags -1 "
        "/MissingWidth -1e308 /FontFile2 10 0 R >> >>",
        "<< /Subtype /Type1 /Encoding << /Differences [-2147483647 /a 255 /b /c /d] /BaseEncoding 5 >> "
        "/ToUnicode 30 0 R /FontDescriptor << /FontFile 30 0 R >> >>",
        "<< /Subtype /Type3 /FontMatrix [1e308 0 0 1 0 0] /Widths [1e308] /CharProcs << /a 10 0 R >> "
        "/Encoding << /Differences [0 /a] >> /Resources 10 0 R >>",
        "<< /Subtype /Type0 /Encoding 30 0 R /DescendantFonts [<< /Subtype /CIDFontType0 "
        "/CIDSystemInfo << /Registry () /Ordering () >> /FontDescriptor << /FontFile3 30 0 R >> >>] >>",
    };
    fontstest::ScopedConfig config;
    for (const char* body : fonts) {
        // F and G name the same object, so the dictionary has two entries for one font. Stream 30
        // serves as CMap, ToUnicode map or font program, depending on which body refers to it.
        fontstest::FontDoc doc({{10, body}, {11, "<< /F 10 0 R /G 10 0 R >>"}},
                               {{30, {"/Subtype /OpenType", "begincmap 1 begincidrange <00> <FF> 0 "
                                                            "endcidrange endcmap <41> <42>"}}});
        PdfObject dictObj;
        doc.fetch(11, &dictObj);
        const ObjectRef ref{11, 0};
        FontDict dict(doc.xref(), &ref, dictObj.getDict());
        for (int i = 0; i < dict.getFontCount(); ++i) {
            PdfFont* font = dict.getFont(i);
            // An empty slot is an accepted result for a damaged dictionary, so it is passed over
            // and not counted as a failure.
            if (!font) continue;
            // The explicit length keeps the zero byte and what follows it; built from the literal
            // alone, the string would end after two bytes.
            const std::string bytes("\xff\xff\x00\x41\x80", 5);
            for (size_t pos = 0; pos < bytes.size();) {
                uint32_t code, u[8];
                int n;
                double dx, dy, ox, oy;
                const int used = font->nextChar(bytes.data() + pos, static_cast<int>(bytes.size() - pos),
                                                &code, u, 8, &n, &dx, &dy, &ox, &oy);
                // This has to be an ASSERT: a call that used no bytes would leave pos unchanged
                // and the loop would not end. The 8 passed above is the size of u, so a count
                // above 8 would mean values reported beyond the array.
                ASSERT_GE(used, 1) << body;
                EXPECT_LE(n, 8);
                pos += static_cast<size_t>(used);
            }
            // The calls only have to return; a null result is accepted, and the unique_ptr frees
            // any location that is made.
            std::unique_ptr<FontLocation> raster(font->locate(doc.xref(), false));
            std::unique_ptr<FontLocation> ps(font->locate(doc.xref(), true));
        }
    }
}

}  // namespace
