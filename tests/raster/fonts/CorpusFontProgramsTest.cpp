// The font programs embedded in the real-world corpus, read through the
// capped reader and loaded the way their data identify them: every program
// that FreeType itself opens (through PIL) loads through our loaders too,
// and every loaded program draws its glyphs and outlines without fault.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "document/CrossRefTable.h"
#include "document/PdfDocument.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "fontfile/FontFileIdentify.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"
#include "raster/fonts/EmbeddedFontProgram.h"
#include "raster/fonts/FontEngine.h"
#include "raster/fonts/GlyphBitmap.h"
#include "raster/fonts/RasterFont.h"
#include "raster/fonts/RasterFontFile.h"
#include "raster/scan/RasterPath.h"
#include "support/TestPaths.h"

using fonttest::TestId;

namespace {

// One entry per font stream that could be read. The bytes are binary, so the string is built with
// an explicit length and may hold zeros.
struct EmbeddedProgram {
    std::string where;  // corpus file and object number
    std::string bytes;
};

// Walks every document in the index and every object in its cross-reference table. Whatever cannot
// be opened or read is skipped without failing. Nothing removes duplicates: a stream shared by two
// descriptors is returned twice, under two object numbers.
std::vector<EmbeddedProgram> collectPrograms() {
    std::vector<EmbeddedProgram> programs;
    std::istringstream index(qvxtest::readFile(qvxtest::corpusDir() + "/index.tsv"));
    std::string line;
    std::getline(index, line);  // header
    while (std::getline(index, line)) {
        const std::vector<std::string> f = qvxtest::splitTabs(line);
        if (f.empty() || f[0].empty()) continue;
        const std::string path = qvxtest::corpusDir() + "/" + f[0];
        ByteString password(f.size() > 1 ? f[1].c_str() : "");
        // An absent or empty second column passes null, meaning no password, rather than a pointer
        // to an empty one.
        const ByteString* pw = f.size() > 1 && !f[1].empty() ? &password : nullptr;
        PdfDocument doc(new ByteString(path.c_str()), pw, pw);
        if (!doc.isOk()) continue;
        CrossRefTable* xref = doc.crossRefTable();
        for (int i = 0; i < xref->size(); ++i) {
            const CrossRefEntry* e = xref->entry(i);
            if (!e || e->kind == CrossRefEntryKind::Free) continue;
            PdfObject obj;
            // An object inside an object stream has generation 0 by definition, so the entry's own
            // generation is used for uncompressed objects only.
            xref->fetch(i, e->kind == CrossRefEntryKind::Uncompressed ? e->generation : 0, &obj);
            if (!obj.isDict() || !obj.getDict()->isType("FontDescriptor")) continue;
            // The key a program was found under is not recorded, since loadByKind decides from the
            // data alone.
            for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
                PdfObject stream;
                obj.getDict()->lookup(key, &stream);
                if (!stream.isStream()) continue;
                int length = 0;
                const MemArray<unsigned char> data =
                    readEmbeddedFontProgram(stream.getStream(), &length);
                if (!data) continue;
                programs.push_back(
                    {f[0] + " #" + std::to_string(i),
                     std::string(reinterpret_cast<const char*>(data.get()), size_t(length))});
            }
        }
    }
    return programs;
}

// Cursor over a borrowed string, which must outlive the identification.
struct ByteReader {
    const std::string* bytes;
    size_t at;
};

// Gives 0 to 255, or -1 at the end. The cast to uint8_t matters: with a signed char, a byte 0xFF
// would come out as -1 and look like the end.
int nextByte(void* data) {
    ByteReader* r = static_cast<ByteReader*>(data);
    return r->at < r->bytes->size() ? uint8_t((*r->bytes)[r->at++]) : -1;
}

// Loads a program by what its data hold, as the raster device does by font
// type; null when the data are of no kind we load.
RasterFontFile* loadByKind(FontEngine& engine, const std::string& bytes, bool* known) {
    ByteReader reader{&bytes, 0};
    const FontFileType type = identifyFontStream(nextByte, &reader);
    // The font source takes ownership of its block, so it gets a copy and the caller's string
    // stays intact.
    MemArray<unsigned char> block(static_cast<unsigned char*>(memAlloc(int(bytes.size()))));
    std::memcpy(block.get(), bytes.data(), bytes.size());
    FontSource source = FontSource::memory(std::move(block), int(bytes.size()));
    *known = true;
    switch (type) {
    case FontFileType::Type1Pfa:
    case FontFileType::Type1Pfb:
    case FontFileType::Cff8Bit:
    case FontFileType::OpenTypeCff8Bit:
        return engine.loadType1Font(std::make_unique<TestId>(1), std::move(source),
                                    fonttest::testEncoding());
    case FontFileType::CffCid:
        return engine.loadCidFont(std::make_unique<TestId>(1), std::move(source));
    case FontFileType::OpenTypeCffCid:
        // No code-to-glyph map is supplied: null with a count of 0.
        return engine.loadOpenTypeCidFont(std::make_unique<TestId>(1), std::move(source), nullptr,
                                          0);
    case FontFileType::TrueType:
    case FontFileType::TrueTypeCollection:
        return engine.loadTrueTypeFont(std::make_unique<TestId>(1), std::move(source), 0, nullptr,
                                       0);
    default:
        *known = false;
        // No loader took the source over here, so it has to be released on this path. The false
        // flag tells this null from a loader's refusal.
        discardFontSource(source);
        return nullptr;
    }
}

TEST(CorpusFontPrograms, LoadWhereFreeTypeDoesAndDraw) {
    QVX_REQUIRE_REFERENCE(!qvxtest::readFile(qvxtest::corpusDir() + "/index.tsv").empty(),
                          "../shared/corpus");
    QVX_REQUIRE_REFERENCE(qvxtest::haveFontTools(), "Debian's python3 with PIL");
    const std::vector<EmbeddedProgram> programs = collectPrograms();
    ASSERT_FALSE(programs.empty());

    qvxtest::TempDir dir;
    std::vector<std::string> paths;
    for (size_t i = 0; i < programs.size(); ++i) {
        paths.push_back(dir.file("program" + std::to_string(i)));
        qvxtest::writeFile(paths.back(), programs[i].bytes);
    }
    std::string out;
    // The script prints exactly one line per path, in argument order and also on failure, so line
    // i answers for program i.
    ASSERT_TRUE(qvxtest::runPython("import sys\n"
                                   "from PIL import ImageFont\n"
                                   "for p in sys.argv[1:]:\n"
                                   "    try:\n"
                                   "        ImageFont.truetype(p, 20); print(1)\n"
                                   "    except Exception:\n"
                                   "        print(0)\n",
                                   paths, &out));
    const std::vector<std::string> opens = qvxtest::splitLines(out);
    // Fatal on a mismatch, because opens is indexed by program number below.
    ASSERT_EQ(opens.size(), programs.size());

    FontEngine engine(true, false, true);
    const double flip[6] = {1, 0, 0, -1, 0, 0};
    const double size[4] = {20, 0, 0, 20};
    int loaded = 0;
    for (size_t i = 0; i < programs.size(); ++i) {
        SCOPED_TRACE(programs[i].where);
        bool known = false;
        RasterFontFile* file = loadByKind(engine, programs[i].bytes, &known);
        // The check runs one way only: our loaders may accept a program that PIL refuses, and
        // kinds we do not load are excused.
        if (known && opens[i] == "1") {
            EXPECT_NE(file, nullptr);
        }
        if (!file) continue;
        ++loaded;
        RasterFont* font = engine.getFont(file, size, flip);
        // The cached font holds the file from here on, so the release must come after getFont.
        file->release();
        // The low two bits of the code choose the horizontal quarter pixel, so code 5 is drawn at
        // fraction 1. Codes without a glyph are fine, as the result is ignored.
        for (int code = 0; code < 256; ++code) {
            GlyphBitmap g;
            (void)font->getGlyph(code, code & 3, 0, &g);
            // Outlines are made for 16 of the 256 codes. The caller owns the path, and deleting a
            // null one is harmless.
            if (code % 16 == 0) delete font->getGlyphPath(code);
        }
    }
    // Without this, a run in which nothing loaded could pass without drawing a glyph.
    EXPECT_GT(loaded, 0);
}

}  // namespace
