#include "fontfile/EexecWriter.h"

#include "fontfile/FontFileTables.h"
#include "fontfile/PostScriptName.h"
#include "foundation/ByteString.h"

#include <cstring>

namespace {

const char hexDigits[] = "0123456789ABCDEF";

// The four plaintext bytes that begin the eexec section. Their cipher bytes
// (D9 D6 6F 63) are not all hex digits, so a binary section is never taken
// for a hex one.
const char eexecStartBytes[4] = {0, 0, 0, 0};

const char* const privateStartLines[] = {
    "dup /Private 32 dict dup begin\n",
    "/RD {string currentfile exch readstring pop} executeonly def\n",
    "/ND {noaccess def} executeonly def\n",
    "/NP {noaccess put} executeonly def\n",
    "/MinFeature {16 16} def\n",
    "/password 5839 def\n",
};

const char* const fontEndLines[] = {
    "end\n",
    "end\n",
    "readonly put\n",
    "noaccess put\n",
    "dup /FontName get exch definefont pop\n",
    "mark currentfile closefile\n",
};

const char zeroLine[] = "0000000000000000000000000000000000000000000000000000000000000000\n";

}  // namespace

int EexecWriter::encodeByte(unsigned char plain, char* out) {
    const unsigned char c = static_cast<unsigned char>(plain ^ (r >> 8));
    r = static_cast<unsigned short>((c + r) * 52845u + 22719u);
    if (!hex) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    out[0] = hexDigits[c >> 4];
    out[1] = hexDigits[c & 15];
    column += 2;
    if (column < 64) return 2;
    out[2] = '\n';
    column = 0;
    return 3;
}

void EexecWriter::writeText(const char* text) {
    writeBytes(text, static_cast<int>(std::strlen(text)));
}

void EexecWriter::writeBytes(const char* data, int count) {
    // Encrypted into a chunk at a time, each handed over whole: a charstring
    // of megabytes is not written a digit at a time. Nothing stays in the
    // chunk past the call, so what the caller writes itself in between
    // keeps its place.
    char chunk[4096];
    int used = 0;
    for (int i = 0; i < count; ++i) {
        if (used > static_cast<int>(sizeof chunk) - 3) {
            writeFunc(stream, chunk, used);
            used = 0;
        }
        used += encodeByte(static_cast<unsigned char>(data[i]), chunk + used);
    }
    if (used > 0) writeFunc(stream, chunk, used);
}

void EexecWriter::writePrivateStart() {
    writeBytes(eexecStartBytes, 4);
    for (const char* line : privateStartLines) writeText(line);
}

void EexecWriter::writeFontEnd() {
    for (const char* line : fontEndLines) writeText(line);
}

void EexecWriter::writeTrailer() {
    if (hex && column > 0) writeFunc(stream, "\n", 1);
    for (int i = 0; i < 8; ++i) writeFunc(stream, zeroLine, static_cast<int>(sizeof zeroLine) - 1);
    writeFunc(stream, "cleartomark\n", 12);
}

void encryptCharstring(ByteString* s, int start) {
    unsigned short r = 4330;
    for (int i = start; i < s->length(); ++i) {
        const unsigned char p = static_cast<unsigned char>(s->byteAt(i));
        const unsigned char c = static_cast<unsigned char>(p ^ (r >> 8));
        r = static_cast<unsigned short>((c + r) * 52845u + 22719u);
        s->setByteAt(i, static_cast<char>(c));
    }
}

void writeType1Encoding(const char* const* table, FontWriteFunc outputFunc, void* outputStream) {
    ByteString s("/Encoding ");
    if (table == fontFileStandardEncoding) {
        s.appendCString("StandardEncoding def\n");
    } else {
        s.appendCString("256 array\n");
        s.appendCString("0 1 255 {1 index exch /.notdef put} for\n");
        for (int code = 0; table && code < 256; ++code) {
            if (!table[code]) continue;
            s.appendFormat("dup {0:d} /", code);
            appendPostScriptName(&s, table[code], static_cast<int>(std::strlen(table[code])));
            s.appendCString(" put\n");
        }
        s.appendCString("readonly def\n");
    }
    outputFunc(outputStream, s.cString(), s.length());
}
