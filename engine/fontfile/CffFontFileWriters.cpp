// CFF to PostScript converters: a Type 1 font (Adobe Type 1 Font Format), a
// CIDFontType 0 resource (Adobe Technical Note #5014) and a Type 0 font of
// Type 1 descendants (FMapType 2) over the glyphs of one CFF font.

#include "fontfile/CffFontFile.h"

#include "fontfile/EexecWriter.h"
#include "fontfile/FontFileTables.h"
#include "fontfile/PostScriptName.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"

#include <climits>
#include <cstring>
#include <memory>

namespace {

// Plain output through the caller's callback.
struct PlainOut {
    FontWriteFunc func;
    void* stream;

    // The text is measured with strlen, so it must be NUL-terminated and hold no zero byte; data
    // that may contain one goes through string(), which passes its own length.
    void text(const char* t) { func(stream, t, static_cast<int>(std::strlen(t))); }
    void string(const ByteString& s) { func(stream, s.cString(), s.length()); }
    template <FormatArgument... Args>
    void format(const char* fmt, const Args&... args) {
        // ByteString::format hands back a heap object that the caller owns; the unique_ptr frees
        // it once the text has gone to the callback.
        std::unique_ptr<ByteString> s(ByteString::format(fmt, args...));
        string(*s);
    }
};

// A name taken from the font, made safe to write after "/" in the one form
// the page fonts use for the same names (PostScriptName.h).
void appendSafeName(ByteString* out, const char* text, int n) { appendPostScriptName(out, text, n); }

std::unique_ptr<ByteString> safeName(const char* text) {
    auto s = std::make_unique<ByteString>();
    appendSafeName(s.get(), text, static_cast<int>(std::strlen(text)));
    return s;
}

// fmt must hold six number places, in the order a b c d tx ty; the callers differ just in the text
// around them, such as "readonly def" or "def".
void writeMatrix(PlainOut& out, const char* fmt, const double* m) {
    out.format(fmt, m[0], m[1], m[2], m[3], m[4], m[5]);
}

}  // namespace

// ---- Shared pieces ----

void CffFontFile::writeEscapedString(const char* text, FontWriteFunc outputFunc, void* outputStream) {
    // The literal is built in pieces. A byte such as a line feed (10) becomes \012, with three
    // digits padded by zeros so that a digit following it in the text is not read as part of the
    // escape.
    ByteString buf("(");
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '(' || c == ')' || c == '\\') {
            buf.appendChar('\\');
            buf.appendChar(static_cast<char>(c));
        } else if (c < 0x20 || c >= 0x80) {
            buf.appendFormat("\\{0:03o}", static_cast<int>(c));
        } else {
            buf.appendChar(static_cast<char>(c));
        }
        // Flushing is checked after a whole character or escape has been added, so no escape is
        // split between two pieces. The backslash and line end added here are dropped by the
        // PostScript scanner inside a string, so they break the output line without changing the
        // text.
        if (buf.length() >= 64) {
            buf.appendCString("\\\n");
            outputFunc(outputStream, buf.cString(), buf.length());
            buf.clear();
        }
    }
    buf.appendChar(')');
    outputFunc(outputStream, buf.cString(), buf.length());
}

// An offset of 0 means that the font dictionary has no local subroutines. Unless *haveSubrs comes
// back true, *subrs may be unset or half filled, so callers pass a null pointer to the glyph
// conversion instead.
void CffFontFile::readLocalSubrs(const CffPrivateDict* priv, CffIndex* subrs, bool* haveSubrs) {
    *haveSubrs = false;
    if (priv->subrsOffset == 0) return;
    int ok = 1;
    readIndex(priv->subrsOffset, subrs, &ok);
    *haveSubrs = ok != 0;
}

// Builds all entries as one text and sends it once: through the eexec writer when one is given, or
// as plain text through the callback when writer is null, as the CIDFont's FDArray needs. Entries
// that are absent from the font or equal to the interpreter's default are left out.
void CffFontFile::writePrivateEntries(const CffPrivateDict* priv, EexecWriter* writer,
                                      FontWriteFunc outputFunc, void* outputStream) {
    ByteString s;
    // The key brings its own opening bracket, so values -15 0 700 715 give "/BlueValues [-15 0 700
    // 715] def". A count of zero writes nothing, not an empty array.
    auto intArray = [&s](const char* key, const int* v, int n) {
        if (n <= 0) return;
        s.appendCString(key);
        for (int i = 0; i < n; ++i) s.appendFormat("{0:s}{1:d}", i == 0 ? "" : " ", v[i]);
        s.appendCString("] def\n");
    };
    auto realArray = [&s](const char* key, const double* v, int n) {
        if (n <= 0) return;
        s.appendCString(key);
        for (int i = 0; i < n; ++i) s.appendFormat("{0:s}{1:.4g}", i == 0 ? "" : " ", v[i]);
        s.appendCString("] def\n");
    };
    intArray("/BlueValues [", priv->blueValues, priv->blueValueCount);
    intArray("/OtherBlues [", priv->otherBlues, priv->otherBlueCount);
    intArray("/FamilyBlues [", priv->familyBlues, priv->familyBlueCount);
    intArray("/FamilyOtherBlues [", priv->familyOtherBlues, priv->familyOtherBlueCount);
    // The constants compared here and below (0.039625, 7, 1 and 0.06) are the Type 1 defaults, so
    // leaving the entry out gives the same value in the interpreter.
    if (priv->blueScale != 0.039625) s.appendFormat("/BlueScale {0:.4g} def\n", priv->blueScale);
    if (priv->blueShift != 7) s.appendFormat("/BlueShift {0:d} def\n", priv->blueShift);
    if (priv->blueFuzz != 1) s.appendFormat("/BlueFuzz {0:d} def\n", priv->blueFuzz);
    if (priv->hasStdHW) s.appendFormat("/StdHW [{0:.4g}] def\n", priv->stdHW);
    if (priv->hasStdVW) s.appendFormat("/StdVW [{0:.4g}] def\n", priv->stdVW);
    realArray("/StemSnapH [", priv->stemSnapH, priv->stemSnapHCount);
    realArray("/StemSnapV [", priv->stemSnapV, priv->stemSnapVCount);
    if (priv->hasForceBold) s.appendFormat("/ForceBold {0:s} def\n", priv->forceBold ? "true" : "false");
    if (priv->forceBoldThreshold != 0) {
        s.appendFormat("/ForceBoldThreshold {0:.4g} def\n", priv->forceBoldThreshold);
    }
    if (priv->languageGroup != 0) s.appendFormat("/LanguageGroup {0:d} def\n", priv->languageGroup);
    if (priv->expansionFactor != 0.06) {
        s.appendFormat("/ExpansionFactor {0:.4g} def\n", priv->expansionFactor);
    }
    if (writer) {
        writer->writeText(s.cString());
    } else {
        outputFunc(outputStream, s.cString(), s.length());
    }
}

// ---- Type 1 ----

void CffFontFile::writeType1Font(const char* psName, const char* const* newEncoding, int hex,
                                 FontWriteFunc outputFunc, void* outputStream) {
    // The budget is shared by all glyphs of one conversion. Without this reset, a second
    // conversion on the same object would start with whatever the previous one had left.
    resetWorkBudget();
    PlainOut out{outputFunc, outputStream};
    std::unique_ptr<ByteString> fontName(new ByteString());
    if (psName) {
        appendSafeName(fontName.get(), psName, static_cast<int>(std::strlen(psName)));
    } else if (name) {
        appendSafeName(fontName.get(), name->cString(), name->length());
    }

    // One ok flag for the header line and every FontInfo string.
    int ok = 1;
    char versionText[256];
    // Stays empty when the font has no version. The FontInfo loop reuses this buffer for its first
    // entry, so the string is looked up just once.
    versionText[0] = '\0';
    {
        ByteString line("%!FontType1-1.0: ");
        line.appendString(*fontName);
        if (topDict.versionSid != 0) {
            stringForSid(topDict.versionSid, versionText, &ok);
            // A line end inside the version would end the comment and let
            // the rest of the text run as PostScript.
            for (const char* p = versionText; *p; ++p) {
                const unsigned char c = static_cast<unsigned char>(*p);
                line.appendChar(c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c));
            }
        }
        line.appendChar('\n');
        out.string(line);
    }
    // This dictionary stays open while the clear-text entries are defined; "currentdict end" below
    // closes it and leaves it on the operand stack for the encrypted part.
    out.text("12 dict begin\n");
    out.text("/FontInfo 10 dict dup begin\n");
    const struct {
        int sid;
        const char* key;
    } infoStrings[] = {
        {topDict.versionSid, "/version "},       {topDict.noticeSid, "/Notice "},
        {topDict.copyrightSid, "/Copyright "},   {topDict.fullNameSid, "/FullName "},
        {topDict.familyNameSid, "/FamilyName "}, {topDict.weightSid, "/Weight "},
    };
    // Index 0 must remain the version entry, because that is the one whose text comes from
    // versionText. A string id of 0 counts as absent and writes no key.
    for (int i = 0; i < 6; ++i) {
        if (infoStrings[i].sid == 0) continue;
        char buf[256];
        const char* text = i == 0 ? versionText : stringForSid(infoStrings[i].sid, buf, &ok);
        out.text(infoStrings[i].key);
        writeEscapedString(text, outputFunc, outputStream);
        out.text(" readonly def\n");
    }
    out.text(topDict.isFixedPitch ? "/isFixedPitch true def\n" : "/isFixedPitch false def\n");
    out.format("/ItalicAngle {0:.4g} def\n", topDict.italicAngle);
    out.format("/UnderlinePosition {0:.4g} def\n", topDict.underlinePosition);
    out.format("/UnderlineThickness {0:.4g} def\n", topDict.underlineThickness);
    out.text("end readonly def\n");

    out.text("/FontName /");
    out.string(*fontName);
    out.text(" def\n");
    out.format("/PaintType {0:d} def\n", topDict.paintType);
    out.text("/FontType 1 def\n");
    writeMatrix(out, "/FontMatrix [{0:.8g} {1:.8g} {2:.8g} {3:.8g} {4:.8g} {5:.8g}] readonly def\n",
                topDict.fontMatrix);
    out.format("/FontBBox [{0:.4g} {1:.4g} {2:.4g} {3:.4g}] readonly def\n", topDict.fontBBox[0],
               topDict.fontBBox[1], topDict.fontBBox[2], topDict.fontBBox[3]);
    out.format("/StrokeWidth {0:.4g} def\n", topDict.strokeWidth);
    if (topDict.uniqueId != 0) out.format("/UniqueID {0:d} def\n", topDict.uniqueId);

    writeType1Encoding(newEncoding ? newEncoding : encoding, outputFunc, outputStream);
    out.text("currentdict end\n");
    out.text("currentfile eexec\n");

    // From here to writeTrailer everything must go through w. The interpreter decrypts what
    // follows "currentfile eexec", so plain text written straight to the callback in between would
    // be read as garbage.
    EexecWriter w(outputFunc, outputStream, hex);
    w.writePrivateStart();
    // A non-CID font has a single Private DICT, held in record 0, which serves every glyph below
    // along with its local subroutines.
    writePrivateEntries(&privateDicts[0], &w, outputFunc, outputStream);

    CffIndex subrs;
    bool haveSubrs = false;
    readLocalSubrs(&privateDicts[0], &subrs, &haveSubrs);
    {
        // "2 index" reaches the third object down the operand stack, so this text depends on what
        // "currentdict end" and writePrivateStart have left there. glyphCount is the dictionary's
        // capacity, so glyphs skipped in the loop do no harm to it.
        std::unique_ptr<ByteString> line(
            ByteString::format("2 index /CharStrings {0:d} dict dup begin\n", glyphCount));
        writeEexec(&w, line->cString());
    }
    // Each glyph passes through three lookups: its charstring's position, its string id from the
    // charset, and the name behind that id. glyphOk is fresh for each glyph, so a failure in any
    // lookup drops that glyph alone and the loop goes on.
    for (int g = 0; g < glyphCount; ++g) {
        int glyphOk = 1;
        CffIndexEntry e;
        indexEntry(&charStringsIndex, g, &e, &glyphOk);
        const int sid = charsetValue(g, &glyphOk);
        char buf[256];
        stringForSid(sid, buf, &glyphOk);
        if (!glyphOk) continue;
        const std::unique_ptr<ByteString> glyphName = safeName(buf);
        writeEncryptedGlyph(&w, glyphName->cString(), e.pos, e.length, haveSubrs ? &subrs : nullptr,
                            &privateDicts[0]);
    }
    w.writeFontEnd();
    w.writeTrailer();
}

// ---- CID map and glyph conversion shared by the CID writers ----

MemArray<int> CffFontFile::buildCidMap(const int* codeMap, int codeCount, int* cidCount) {
    MemArray<int> map;
    if (codeMap) {
        const int n = codeCount > 0 ? codeCount : 0;
        map.reset(static_cast<int*>(memAllocArray(n, static_cast<int>(sizeof(int)))));
        for (int i = 0; i < n; ++i) {
            // Glyph numbers outside the font become -1, so later code can index by any value that
            // is not negative. With 100 glyphs, the map 0, 5, 100 becomes 0, 5, -1.
            map[i] = codeMap[i] >= 0 && codeMap[i] < glyphCount ? codeMap[i] : -1;
        }
        *cidCount = n;
    } else if (topDict.firstOperator == opRos) {
        // The first pass finds the table size, the highest CID plus one; the second inverts the
        // charset. For a charset of 0, 3, 7 the size is 8, with map[0] = 0, map[3] = 1, map[7] = 2
        // and -1 elsewhere.
        int n = 0;
        for (int g = 0; g < glyphCount; ++g) {
            int ok = 1;
            const int cid = charsetValue(g, &ok);
            if (ok && cid + 1 > n) n = cid + 1;
        }
        map.reset(static_cast<int*>(memAllocArray(n, static_cast<int>(sizeof(int)))));
        for (int i = 0; i < n; ++i) map[i] = -1;
        for (int g = 0; g < glyphCount; ++g) {
            int ok = 1;
            const int cid = charsetValue(g, &ok);
            // Both passes skip the same glyphs, which keeps cid inside the table. If two glyphs
            // share a CID, the later one wins.
            if (ok) map[cid] = g;
        }
        *cidCount = n;
    } else {
        map.reset(static_cast<int*>(memAllocArray(glyphCount, static_cast<int>(sizeof(int)))));
        for (int i = 0; i < glyphCount; ++i) map[i] = i;
        *cidCount = glyphCount;
    }
    return map;
}

// Appends the converted glyphs in CID order and records where each starts. offsets needs cidCount
// + 1 slots, because a charstring's length is the difference to the next offset. Lengths of 20,
// none and 35 bytes give 0, 20, 20, 55.
void CffFontFile::convertCidGlyphs(const int* cidMap, int cidCount, ByteString* charstrings,
                                   int* offsets) {
    for (int cid = 0; cid < cidCount; ++cid) {
        offsets[cid] = charstrings->length();
        const int g = cidMap[cid];
        // The offset is already stored, so a skipped CID gets an empty range instead of disturbing
        // its neighbours.
        if (g < 0) continue;
        int ok = 1;
        CffIndexEntry e;
        indexEntry(&charStringsIndex, g, &e, &ok);
        if (!ok) continue;
        // In a CID-keyed font each glyph may belong to a different Font DICT, so the Private DICT
        // and its local subroutines are chosen per glyph. Conversion with the wrong one would give
        // wrong widths and call the wrong subroutines.
        const CffPrivateDict* priv = &privateDicts[fdIndexOf(g)];
        CffIndex subrs;
        bool haveSubrs = false;
        readLocalSubrs(priv, &subrs, &haveSubrs);
        convertGlyph(e.pos, e.length, charstrings, haveSubrs ? &subrs : nullptr, priv, 1);
    }
    offsets[cidCount] = charstrings->length();
}

// ---- CIDFontType 0 ----

void CffFontFile::writeCidType0Font(const char* psName, const int* codeMap, int codeCount,
                                    FontWriteFunc outputFunc, void* outputStream) {
    resetWorkBudget();
    PlainOut out{outputFunc, outputStream};
    int cidCount = 0;
    const MemArray<int> cidMap = buildCidMap(codeMap, codeCount, &cidCount);
    const MemArray<int> offsets(
        static_cast<int*>(memAllocArray(cidCount + 1, static_cast<int>(sizeof(int)))));
    ByteString charstrings;
    // The glyphs are converted before any output, since the header needs the offset width and the
    // total data length, and the CIDMap precedes the charstrings.
    convertCidGlyphs(cidMap.get(), cidCount, &charstrings, offsets.get());

    const long long entries = static_cast<long long>(cidCount) + 1;
    // The width of an offset affects the map's size, which in turn shifts the offsets. Counting 5
    // bytes per entry, the largest possible, gives an upper bound that breaks this circle. With 99
    // CIDs and 20000 charstring bytes, t is 20500, so gdBytes is 2, the map takes 300 bytes and
    // the data 20300.
    const long long t = entries * 5 + charstrings.length();
    const int gdBytes = t < 0x100 ? 1 : t < 0x10000 ? 2 : t < 0x1000000 ? 3 : 4;
    const long long mapLength = entries * (1 + gdBytes);
    const long long dataLength = mapLength + charstrings.length();
    // The StartData length and every offset must fit the 32-bit fields.
    if (dataLength > INT_MAX) return;

    std::unique_ptr<ByteString> fontName(new ByteString());
    if (psName) {
        appendSafeName(fontName.get(), psName, static_cast<int>(std::strlen(psName)));
    } else if (name) {
        appendSafeName(fontName.get(), name->cString(), name->length());
    }

    out.text("/CIDInit /ProcSet findresource begin\n");
    out.text("20 dict begin\n");
    out.text("/CIDFontName /");
    out.string(*fontName);
    out.text(" def\n");
    out.text("/CIDFontType 0 def\n");
    out.text("/CIDSystemInfo 3 dict dup begin\n");
    // Registry and ordering are taken from the font just as a pair; if either id is missing, both
    // fall back to Adobe and Identity.
    if (topDict.registrySid > 0 && topDict.orderingSid > 0) {
        char buf[256];
        int ok = 1;
        stringForSid(topDict.registrySid, buf, &ok);
        if (ok) {
            // Written as an escaped literal so that no text of the file can
            // end the string early.
            out.text("  /Registry ");
            writeEscapedString(buf, outputFunc, outputStream);
            out.text(" def\n");
        }
        // Reset so that a registry string that could not be read does not suppress the ordering as
        // well.
        ok = 1;
        stringForSid(topDict.orderingSid, buf, &ok);
        if (ok) {
            out.text("  /Ordering ");
            writeEscapedString(buf, outputFunc, outputStream);
            out.text(" def\n");
        }
    } else {
        out.text("  /Registry (Adobe) def\n");
        out.text("  /Ordering (Identity) def\n");
    }
    out.format("  /Supplement {0:d} def\n", topDict.supplement);
    out.text("end def\n");

    // The interpreter combines this matrix with the one in each FDArray entry. When only the Font
    // DICTs carry a matrix, this one is the identity, so the scale is not applied twice; when
    // neither has one, the usual 0.001 is written here and the identity in the FDArray.
    if (topDict.hasFontMatrix) {
        writeMatrix(out, "/FontMatrix [{0:.8g} {1:.8g} {2:.8g} {3:.8g} {4:.8g} {5:.8g}] def\n",
                    topDict.fontMatrix);
    } else if (privateDicts[0].hasFontMatrix) {
        out.text("/FontMatrix [1 0 0 1 0 0] def\n");
    } else {
        out.text("/FontMatrix [0.001 0 0 0.001 0 0] def\n");
    }
    out.format("/FontBBox [{0:.4g} {1:.4g} {2:.4g} {3:.4g}] def\n", topDict.fontBBox[0],
               topDict.fontBBox[1], topDict.fontBBox[2], topDict.fontBBox[3]);
    out.text("/FontInfo 1 dict dup begin\n");
    out.text("  /FSType 8 def\n");
    out.text("end def\n");
    out.format("/CIDCount {0:d} def\n", cidCount);
    out.text("/FDBytes 1 def\n");
    out.format("/GDBytes {0:d} def\n", gdBytes);
    // The map lies at the very start of the binary data, which is why mapLength is added to each
    // charstring offset below.
    out.text("/CIDMapOffset 0 def\n");
    if (topDict.paintType != 0) {
        out.format("/PaintType {0:d} def\n", topDict.paintType);
        out.format("/StrokeWidth {0:.4g} def\n", topDict.strokeWidth);
    }

    out.format("/FDArray {0:d} array\n", fdCount);
    for (int i = 0; i < fdCount; ++i) {
        out.format("dup {0:d} 10 dict begin\n", i);
        out.text("/FontType 1 def\n");
        if (privateDicts[i].hasFontMatrix) {
            writeMatrix(out, "/FontMatrix [{0:.8g} {1:.8g} {2:.8g} {3:.8g} {4:.8g} {5:.8g}] def\n",
                        privateDicts[i].fontMatrix);
        } else {
            out.text("/FontMatrix [1 0 0 1 0 0] def\n");
        }
        out.format("/PaintType {0:d} def\n", topDict.paintType);
        out.text("/Private 32 dict begin\n");
        // A null writer selects plain text: the Private dictionaries of a CIDFont stand in the
        // clear, and just the charstrings are encrypted.
        writePrivateEntries(&privateDicts[i], nullptr, outputFunc, outputStream);
        out.text("currentdict end def\n");
        out.text("currentdict end put\n");
    }
    out.text("def\n");

    // The length counts data bytes, not the hex digits that represent them. The cast cannot
    // overflow because of the INT_MAX check above.
    out.format("(Hex) {0:d} StartData\n", static_cast<int>(dataLength));

    // CIDMap: Font DICT byte and GDBytes-byte data offset per CID, plus the
    // final entry that ends the last charstring.
    ByteString line;
    for (long long i = 0; i < entries; ++i) {
        const int cid = static_cast<int>(i);
        int fd = 0;
        // The final entry has no CID behind it and an unmapped CID has no glyph, so both keep Font
        // DICT 0; testing cid first also prevents a read past the end of the map.
        if (cid < cidCount && cidMap.get()[cid] >= 0) fd = fdIndexOf(cidMap.get()[cid]);
        // Two hex digits make the single byte that FDBytes announces.
        line.appendFormat("{0:02x}", fd);
        const long long offset = offsets.get()[cid] + mapLength;
        // The offset is written high byte first. With a 300-byte map and two offset bytes, the
        // first charstring is at 300, or 0x12c, and its entry for Font DICT 0 reads 00012c.
        for (int k = gdBytes - 1; k >= 0; --k) {
            line.appendFormat("{0:02x}", static_cast<int>((offset >> (8 * k)) & 0xff));
        }
        // Breaks the line after six entries, and after the last one so that the remainder is
        // flushed before the charstrings begin.
        if (i % 6 == 5 || i == entries - 1) {
            line.appendChar('\n');
            out.string(line);
            line.clear();
        }
    }
    static const char hexDigits[] = "0123456789abcdef";
    const int n = charstrings.length();
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(charstrings.byteAt(i));
        line.appendChar(hexDigits[c >> 4]);
        line.appendChar(hexDigits[c & 15]);
        if (i == n - 1) line.appendChar('>');
        // 32 bytes make a line of 64 digits; the last byte forces out a shorter line, which also
        // carries the closing mark.
        if (i % 32 == 31 || i == n - 1) {
            line.appendChar('\n');
            out.string(line);
            line.clear();
        }
    }
}

// ---- Type 0 over Type 1 descendants ----

void CffFontFile::writeType0Font(const char* psName, const int* codeMap, int codeCount,
                                 FontWriteFunc outputFunc, void* outputStream) {
    resetWorkBudget();
    PlainOut out{outputFunc, outputStream};
    int cidCount = 0;
    const MemArray<int> cidMap = buildCidMap(codeMap, codeCount, &cidCount);
    const int* map = cidMap.get();

    std::unique_ptr<ByteString> fontName(new ByteString());
    if (psName) {
        appendSafeName(fontName.get(), psName, static_cast<int>(std::strlen(psName)));
    } else if (name) {
        appendSafeName(fontName.get(), name->cString(), name->length());
    }
    const bool cidKeyed = topDict.firstOperator == opRos;
    // Rounds up, so 600 CIDs make three blocks, the last with 88 CIDs, and no CIDs make none. The
    // sum is taken in 64 bits so that adding 255 cannot overflow.
    const int blockCount = static_cast<int>((static_cast<long long>(cidCount) + 255) / 256);

    for (int b = 0; b < blockCount; ++b) {
        const int first = b * 256;
        // A Type 1 font has one Private DICT, so the whole block uses the Font DICT of the first
        // mapped CID found, or 0 if there is none.
        int fd = 0;
        if (cidKeyed) {
            // CID 0 is the .notdef glyph, so the search in the first block starts after it and
            // lets an ordinary glyph decide.
            const int searchStart = b == 0 ? 1 : first;
            for (int j = 0; j < 256 && searchStart + j < cidCount; ++j) {
                if (map[searchStart + j] >= 0) {
                    fd = fdIndexOf(map[searchStart + j]);
                    break;
                }
            }
        }
        const CffPrivateDict* priv = &privateDicts[fd];

        out.text("16 dict begin\n");
        out.text("/FontName /");
        out.string(*fontName);
        // The block number makes the descendant's name unique. The FDepVector at the end rebuilds
        // the same name, so the two formats must stay alike.
        out.format("_{0:02x} def\n", b);
        out.text("/FontType 1 def\n");
        // The descendant's matrix is combined with that of the Type 0 font written last. The 0.001
        // scale appears here just when neither the Font DICT nor the top DICT has a matrix; if the
        // top DICT has one, the Type 0 font carries it and this one is the identity.
        if (priv->hasFontMatrix) {
            writeMatrix(out, "/FontMatrix [{0:.8g} {1:.8g} {2:.8g} {3:.8g} {4:.8g} {5:.8g}] def\n",
                        priv->fontMatrix);
        } else if (topDict.hasFontMatrix) {
            out.text("/FontMatrix [1 0 0 1 0 0] def\n");
        } else {
            out.text("/FontMatrix [0.001 0 0 0.001 0 0] def\n");
        }
        out.format("/FontBBox [{0:.4g} {1:.4g} {2:.4g} {3:.4g}] def\n", topDict.fontBBox[0],
                   topDict.fontBBox[1], topDict.fontBBox[2], topDict.fontBBox[3]);
        out.format("/PaintType {0:d} def\n", topDict.paintType);
        if (topDict.paintType != 0) out.format("/StrokeWidth {0:.4g} def\n", topDict.strokeWidth);
        out.text("/Encoding 256 array\n");
        int j = 0;
        // Names depend on the low byte of the CID alone and must match those given to the
        // charstrings below. CID 577 is code 0x41 of block 2, since 2 * 256 + 65 = 577, and is
        // named c41.
        for (; j < 256 && first + j < cidCount; ++j) out.format("dup {0:d} /c{1:02x} put\n", j, j);
        // In a short last block the remaining codes are filled by a PostScript loop; with 600 CIDs
        // it runs from 88 to 255 in block 2. A full block has j = 256 and needs no loop.
        if (j < 256) out.format("{0:d} 1 255 {{ 1 index exch /.notdef put }} for\n", j);
        out.text("readonly def\n");
        out.text("currentdict end\n");
        out.text("currentfile eexec\n");

        // Each descendant is a complete font with an encrypted section of its own, so the writer
        // is created anew for every block and finished before the next begins.
        EexecWriter w(outputFunc, outputStream, 1);
        w.writePrivateStart();
        writePrivateEntries(priv, &w, outputFunc, outputStream);
        CffIndex subrs;
        bool haveSubrs = false;
        readLocalSubrs(priv, &subrs, &haveSubrs);
        const CffIndex* localSubrs = haveSubrs ? &subrs : nullptr;
        writeEexec(&w, "2 index /CharStrings 256 dict dup begin\n");
        {
            // Glyph 0 goes into every descendant as .notdef, because the codes past the end of the
            // CIDs refer to that name.
            int ok = 1;
            CffIndexEntry e;
            indexEntry(&charStringsIndex, 0, &e, &ok);
            if (ok) writeEncryptedGlyph(&w, ".notdef", e.pos, e.length, localSubrs, priv);
        }
        for (int k = 0; k < 256 && first + k < cidCount; ++k) {
            const int g = map[first + k];
            // The Encoding still names such a code, but no charstring is stored under that name.
            if (g < 0) continue;
            int ok = 1;
            CffIndexEntry e;
            indexEntry(&charStringsIndex, g, &e, &ok);
            if (!ok) continue;
            std::unique_ptr<ByteString> glyphName(ByteString::format("c{0:02x}", k));
            writeEncryptedGlyph(&w, glyphName->cString(), e.pos, e.length, localSubrs, priv);
        }
        w.writeFontEnd();
        w.writeTrailer();
    }

    // The composite font comes last because its FDepVector calls findfont, which needs the
    // descendants to be defined already.
    out.text("16 dict begin\n");
    out.text("/FontName /");
    out.string(*fontName);
    out.text(" def\n");
    out.text("/FontType 0 def\n");
    if (topDict.hasFontMatrix) {
        writeMatrix(out, "/FontMatrix [{0:.8g} {1:.8g} {2:.8g} {3:.8g} {4:.8g} {5:.8g}] def\n",
                    topDict.fontMatrix);
    } else {
        out.text("/FontMatrix [1 0 0 1 0 0] def\n");
    }
    out.text("/FMapType 2 def\n");
    out.text("/Encoding [\n");
    // Under FMapType 2 the first byte of a two-byte code selects an entry here and the second is
    // the code within that descendant. The numbers run straight up, so code 0x0241 leads to block
    // 2, code 0x41, and the two-byte code equals the CID.
    for (int b = 0; b < blockCount; ++b) out.format("{0:d}\n", b);
    out.text("] def\n");
    out.text("/FDepVector [\n");
    for (int b = 0; b < blockCount; ++b) {
        out.text("/");
        out.string(*fontName);
        out.format("_{0:02x} findfont\n", b);
    }
    out.text("] def\n");
    // FontName is executed while the dictionary is still open, so it yields the name defined
    // above; the dictionary is then pushed and closed, which leaves name and font in the order
    // definefont expects.
    out.text("FontName currentdict end definefont pop\n");
}
