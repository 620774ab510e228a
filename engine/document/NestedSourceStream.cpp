/*
 * Passes reads on to a borrowed source while counting down a byte allowance, so a limited reader
 * meets the end of its data even where the source goes on.
 */
#include "document/NestedSourceStream.h"

NestedSourceStream::NestedSourceStream(Stream* source, PdfObject* dict, bool limited,
                                       uint32_t length)
    : SourceStream(dict), source(source), limited(limited), remaining(length) {}

int NestedSourceStream::readChar() {
    if (limited) {
        if (remaining == 0) {
            return -1;
        }
        --remaining;
    }
    return source->readChar();
}

int NestedSourceStream::peekChar() {
    if (limited && remaining == 0) {
        return -1;
    }
    return source->peekChar();
}

int NestedSourceStream::readBlock(char* buffer, int n) {
    if (n <= 0) {
        return 0;
    }
    if (limited && static_cast<uint32_t>(n) > remaining) {
        // The cast cannot overflow, since remaining is less than n here.
        n = static_cast<int>(remaining);
        if (n == 0) {
            return 0;
        }
    }
    int count = source->readBlock(buffer, n);
    if (limited && count > 0) {
        // Bytes actually delivered are charged, so a short read leaves the rest of the allowance.
        remaining -= static_cast<uint32_t>(count);
    }
    return count;
}
