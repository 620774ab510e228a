/*
 * Produces an embedded font program as one memory block owned by the caller, either by copying the
 * decoded stream or by having a Type 1 reader write the font out again. The two rebuild functions
 * that take a stream or bytes only create a reader and pass it to the third, which does the
 * writing. Failure gives null.
 */
#include "raster/fonts/EmbeddedFontProgram.h"

#include <cstring>
#include <memory>
#include <string>

#include "document/Stream.h"
#include "fontfile/Type1FontFile.h"
#include "fonts/PdfFont.h"

MemArray<unsigned char> readEmbeddedFontProgram(Stream* stream, int* length, PageWorkBudget* budget,
                                                bool* tooLarge) {
    // One more byte than the cap is "too large": the reader then gives null.
    bool pastCap = false;
    MemArray<unsigned char> data =
        fontread::readStreamData(stream, maxEmbeddedFontProgram, length, &pastCap, budget);
    if (tooLarge) *tooLarge = pastCap;
    return data;
}

namespace {

// Output callback for writeRebuiltFont; stream is the std::string being built. The explicit length
// keeps zero bytes in binary parts.
void appendToString(void* stream, const char* data, int length) {
    static_cast<std::string*>(stream)->append(data, static_cast<size_t>(length));
}

}  // namespace

MemArray<unsigned char> rebuildEmbeddedType1Program(Stream* stream, int* length) {
    *length = 0;
    const std::unique_ptr<Type1FontFile> reader = fontread::readType1Program(stream, maxEmbeddedFontProgram);
    // The reader is freed on return, which is fine as the result is a separate block.
    return reader ? rebuildEmbeddedType1Program(reader.get(), length) : nullptr;
}

MemArray<unsigned char> rebuildEmbeddedType1Program(const unsigned char* data, int dataLength, Stream* stream,
                                                    int* length) {
    *length = 0;
    const std::unique_ptr<Type1FontFile> reader = fontread::type1ProgramOver(data, dataLength, stream);
    return reader ? rebuildEmbeddedType1Program(reader.get(), length) : nullptr;
}

MemArray<unsigned char> rebuildEmbeddedType1Program(Type1FontFile* reader, int* length) {
    *length = 0;
    const char* name = reader->getName();
    // The font engine tells a Type 1 program by its first line.
    std::string program = "%!PS-AdobeFont-1.0\n";
    // The size test runs after the whole font is written and counts the first line too. It also
    // keeps the casts to int below from overflowing.
    if (!reader->writeRebuiltFont(name ? name : "Embedded", appendToString, &program) ||
        program.size() > static_cast<size_t>(maxEmbeddedFontProgram)) {
        return nullptr;
    }
    MemArray<unsigned char> out(static_cast<unsigned char*>(memAlloc(static_cast<int>(program.size()))));
    std::memcpy(out.get(), program.data(), program.size());
    *length = static_cast<int>(program.size());
    return out;
}
