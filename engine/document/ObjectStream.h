// ObjectStream: the parsed objects of one object stream (ISO 32000-1,
// 7.5.7). The cross-reference table keeps the one it used last and fetches
// compressed objects from it.
//
// Construction fetches the stream through the table, reads its header of
// "N" object-number/offset pairs within its first "First" bytes, and parses
// each object from its own window of the decoded data (no decryption: the
// stream was decrypted as a whole). Only the parsed objects are kept.
#pragma once

#include "document/PdfObject.h"

class CrossRefTable;

class ObjectStream {
public:
    // An object stream holds at most this many objects.
    static constexpr int maxObjects = 1000000;

    ObjectStream(CrossRefTable* table, int streamNumber);
    ~ObjectStream();
    ObjectStream(const ObjectStream&) = delete;
    ObjectStream& operator=(const ObjectStream&) = delete;

    // A copy of object index into out when 0 <= index < count and it was
    // recorded with objectNumber; Null otherwise.
    PdfObject* object(int index, int objectNumber, PdfObject* out) const;

    bool isOk() const { return ok; }
    int streamNumber() const { return number; }
    int objectCount() const { return count; }

private:
    bool load(CrossRefTable* table);

    int number;
    int count;
    PdfObject* objects;
    int* objectNumbers;
    bool ok;
};
