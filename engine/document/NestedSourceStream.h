// NestedSourceStream: another stream read in place, optionally stopping
// after a given number of bytes (the objects inside an object stream, the
// data of an inline image).
//
// The stream read is borrowed, never deleted. Resetting or closing a nested
// stream does nothing: it reads its source from wherever that source stands,
// and the source's own reading pass stays with its owner.
#pragma once

#include <cstdint>

#include "document/Stream.h"

class NestedSourceStream : public SourceStream {
public:
    // Takes over the dictionary value (null pointer: no dictionary).
    NestedSourceStream(Stream* source, PdfObject* dict, bool limited, uint32_t length);

    StreamCodecKind kind() override { return source->kind(); }
    void reset() override {}
    int readChar() override;
    int peekChar() override;
    int readBlock(char* buffer, int n) override;
    int position() override { return source->position(); }
    void seek(uint32_t, int) override {}

    std::unique_ptr<Stream> subStream(uint32_t, bool, uint32_t, PdfObject*) override {
        return nullptr;
    }
    // False for the open-ended data of an inline image, which ends only
    // where its decoder stops reading.
    bool isLimited() const { return limited; }
    uint32_t startOffset() override { return 0; }
    void moveStart(int) override {}

private:
    Stream* source;
    bool limited;
    uint32_t remaining;
};
