#include "document/ObjectStream.h"

#include <memory>
#include <vector>

#include "document/CrossRefTable.h"
#include "document/NestedSourceStream.h"
#include "document/PdfObjectParser.h"
#include "document/PdfTokenizer.h"
#include "document/Stream.h"
#include "foundation/Memory.h"

namespace {

// A parser with the table, streams not allowed, over the object stream's
// data read in place, limited to length bytes when limited.
std::unique_ptr<PdfObjectParser> windowParser(CrossRefTable* table, Stream* data, bool limited,
                                              uint32_t length) {
    Stream* window = new NestedSourceStream(data, nullptr, limited, length);
    return std::make_unique<PdfObjectParser>(table, new PdfTokenizer(table, window), false);
}

// Reads and drops what is left of a parser's window.
void drainWindow(PdfObjectParser* parser) {
    while (parser->tokenizer()->readChar() >= 0) {
    }
}

}  // namespace

ObjectStream::ObjectStream(CrossRefTable* table, int streamNumber)
    : number(streamNumber), count(0), objects(nullptr), objectNumbers(nullptr), ok(false) {
    try {
        ok = load(table);
    } catch (...) {
        delete[] objects;
        memFree(objectNumbers);
        throw;
    }
}

ObjectStream::~ObjectStream() {
    delete[] objects;  // frees every object
    memFree(objectNumbers);
}

bool ObjectStream::load(CrossRefTable* table) {
    PdfObject streamObject;
    table->fetch(number, 0, &streamObject, 0);
    if (!streamObject.isStream()) {
        return false;
    }
    Stream* data = streamObject.getStream();
    PdfDict* dict = data->dict();
    if (!dict) {
        return false;
    }

    PdfObject n;
    PdfObject first;
    dict->lookup("N", &n);
    dict->lookup("First", &first);
    if (!n.isInteger() || n.getInteger() <= 0 || n.getInteger() > maxObjects ||
        !first.isInteger() || first.getInteger() < 0) {
        return false;
    }
    const int objectCount = n.getInteger();
    const uint32_t firstOffset = static_cast<uint32_t>(first.getInteger());
    // The header of N number/offset pairs lies within the first "First"
    // bytes, and every pair takes at least four of them ("1 0 "): a count
    // the header cannot hold is refused before anything is allocated.
    if (4 * static_cast<uint64_t>(objectCount) - 1 > firstOffset) {
        return false;
    }

    // The header is read before anything is sized by N, so that memory
    // follows the data actually present.
    std::vector<int> headerNumbers;
    std::vector<uint32_t> offsets;
    data->reset();
    bool headerOk = true;
    {
        std::unique_ptr<PdfObjectParser> header = windowParser(table, data, true, firstOffset);
        for (int i = 0; i < objectCount; ++i) {
            PdfObject objectNumber;
            PdfObject offset;
            header->parseObject(&objectNumber, true);
            header->parseObject(&offset, true);
            if (!objectNumber.isInteger() || !offset.isInteger() ||
                objectNumber.getInteger() < 0 || offset.getInteger() < 0 ||
                (i > 0 && static_cast<uint32_t>(offset.getInteger()) < offsets.back())) {
                headerOk = false;
                break;
            }
            headerNumbers.push_back(objectNumber.getInteger());
            offsets.push_back(static_cast<uint32_t>(offset.getInteger()));
        }
        if (headerOk) {
            drainWindow(header.get());
        }
    }
    if (!headerOk) {
        data->close();
        return false;
    }

    count = objectCount;
    objects = new PdfObject[static_cast<size_t>(count)];
    objectNumbers = static_cast<int*>(memAllocArray(count, static_cast<int>(sizeof(int))));
    for (int i = 0; i < count; ++i) {
        objectNumbers[i] = headerNumbers[static_cast<size_t>(i)];
    }

    // Skip to the first object. Offsets count from "First" (ISO 32000-1,
    // 7.5.7), so offsets[0] bytes lie between the header and object 0.
    for (uint64_t skipped = 0; skipped < offsets[0]; ++skipped) {
        if (data->readChar() < 0) {
            break;
        }
    }

    for (int i = 0; i < count; ++i) {
        const bool limited = i + 1 < count;
        const uint32_t length = limited ? offsets[i + 1] - offsets[i] : 0;
        std::unique_ptr<PdfObjectParser> parser = windowParser(table, data, limited, length);
        parser->parseObject(&objects[i]);
        if (limited) {
            drainWindow(parser.get());
        }
    }
    data->close();
    return true;
}

PdfObject* ObjectStream::object(int index, int objectNumber, PdfObject* out) const {
    if (index < 0 || index >= count || objectNumbers[index] != objectNumber) {
        return out->initNull();
    }
    return objects[index].copy(out);
}
