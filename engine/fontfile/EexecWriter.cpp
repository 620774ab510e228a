#include "fontfile/EexecWriter.h"

namespace {

const char hexDigits[] = "0123456789ABCDEF";

}  // namespace

void EexecWriter::writeByte(unsigned char plain) {
    const unsigned char c = static_cast<unsigned char>(plain ^ (r >> 8));
    r = static_cast<unsigned short>((c + r) * 52845u + 22719u);
    if (hex) {
        writeFunc(stream, &hexDigits[c >> 4], 1);
        writeFunc(stream, &hexDigits[c & 15], 1);
        column += 2;
        if (column >= 64) {
            writeFunc(stream, "\n", 1);
            column = 0;
        }
    } else {
        const char out = static_cast<char>(c);
        writeFunc(stream, &out, 1);
    }
}

void EexecWriter::writeText(const char* text) {
    for (const char* p = text; *p; ++p) writeByte(static_cast<unsigned char>(*p));
}

void EexecWriter::writeBytes(const char* data, int count) {
    for (int i = 0; i < count; ++i) writeByte(static_cast<unsigned char>(data[i]));
}
