#include "document/ObjectStream.h"

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <utility>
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
    auto window = std::make_unique<NestedSourceStream>(data, nullptr, limited, length);
    return std::make_unique<PdfObjectParser>(
        table, std::make_unique<PdfTokenizer>(table, std::move(window)), false);
}

// Reads and drops what is left of a parser's window.
void drainWindow(PdfObjectParser* parser) {
    while (parser->tokenizer()->readChar() >= 0) {
    }
}

// Reads and drops count bytes of data; false when the data ends first.
bool skipBytes(Stream* data, uint64_t count) {
    char buffer[4096];
    while (count > 0) {
        const int chunk = static_cast<int>(count < sizeof buffer ? count : sizeof buffer);
        const int n = data->readBlock(buffer, chunk);
        if (n <= 0) {
            return false;
        }
        count -= static_cast<uint64_t>(n);
    }
    return true;
}

// The table's entry for objectNumber when it names this object stream; null
// otherwise.
const CrossRefEntry* entryHere(CrossRefTable* table, int objectNumber, int streamNumber) {
    const CrossRefEntry* e = table->entry(objectNumber);
    return e && e->kind == CrossRefEntryKind::Compressed &&
                   e->offset == static_cast<uint32_t>(streamNumber)
               ? e
               : nullptr;
}

// Reads "N" and "First" of an object stream's dictionary; false when they
// are refused: a count out of range, or one that the header cannot hold
// (every pair takes at least four bytes, "1 0 ") within "First" bytes.
bool readCounts(PdfDict* dict, int* objectCount, uint32_t* firstOffset) {
    PdfObject n;
    PdfObject first;
    dict->lookup("N", &n);
    dict->lookup("First", &first);
    if (!n.isInteger() || n.getInteger() <= 0 || n.getInteger() > ObjectStream::maxObjects ||
        !first.isInteger() || first.getInteger() < 0) {
        return false;
    }
    *objectCount = n.getInteger();
    *firstOffset = static_cast<uint32_t>(first.getInteger());
    return 4 * static_cast<uint64_t>(*objectCount) - 1 <= *firstOffset;
}

// Reads the header of objectCount number/offset pairs within the first
// firstOffset bytes of data (reset by the caller), leaving data at "First"
// when toFirst is set; false when a pair is malformed or the offsets go
// backwards.
bool readHeader(CrossRefTable* table, Stream* data, int objectCount, uint32_t firstOffset,
                bool toFirst, std::vector<int>* numbers, std::vector<uint32_t>* offsets) {
    std::unique_ptr<PdfObjectParser> header = windowParser(table, data, true, firstOffset);
    for (int i = 0; i < objectCount; ++i) {
        PdfObject objectNumber;
        PdfObject offset;
        header->parseObject(&objectNumber, true);
        header->parseObject(&offset, true);
        if (!objectNumber.isInteger() || !offset.isInteger() || objectNumber.getInteger() < 0 ||
            offset.getInteger() < 0 ||
            (i > 0 && static_cast<uint32_t>(offset.getInteger()) < offsets->back())) {
            return false;
        }
        numbers->push_back(objectNumber.getInteger());
        offsets->push_back(static_cast<uint32_t>(offset.getInteger()));
    }
    if (toFirst) {
        drainWindow(header.get());
    }
    return true;
}

}  // namespace

bool ObjectStream::readMemberNumbers(CrossRefTable* table, int streamNumber, int64_t limit,
                                     std::vector<int>* numbers) {
    PdfObject streamObject;
    table->fetch(streamNumber, 0, &streamObject, 0);
    if (!streamObject.isStream() || !streamObject.getStream()->dict() ||
        !streamObject.getStream()->dict()->isType("ObjStm")) {
        return false;
    }
    Stream* data = streamObject.getStream();
    int objectCount = 0;
    uint32_t firstOffset = 0;
    if (!readCounts(data->dict(), &objectCount, &firstOffset) || objectCount > limit) {
        return false;
    }
    std::vector<uint32_t> offsets;
    data->reset();
    const bool headerOk =
        readHeader(table, data, objectCount, firstOffset, false, numbers, &offsets);
    data->close();
    if (!headerOk) {
        numbers->clear();
    }
    return headerOk;
}

ObjectStream::ObjectStream(CrossRefTable* table, int streamNumber,
                           std::shared_ptr<const ObjectStreamLayout> layout)
    : number(streamNumber), ok(false), refused(false) {
    ok = load(table, std::move(layout));
}

ObjectStream::~ObjectStream() = default;

bool ObjectStream::load(CrossRefTable* table, std::shared_ptr<const ObjectStreamLayout> known) {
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

    if (known) {
        data->reset();
        skipBytes(data, known->first);
        streamLayout = std::move(known);
    } else {
        int objectCount = 0;
        uint32_t firstOffset = 0;
        if (!readCounts(dict, &objectCount, &firstOffset)) {
            refused = true;
            return false;
        }

        // The header is read before anything is sized by N, so that memory
        // follows the data actually present.
        std::vector<int> headerNumbers;
        std::vector<uint32_t> offsets;
        data->reset();
        if (!readHeader(table, data, objectCount, firstOffset, true, &headerNumbers, &offsets)) {
            data->close();
            refused = true;
            return false;
        }

        // Offsets count from "First" (ISO 32000-1, 7.5.7); each object ends
        // where the next begins, the last where its parse ends. An object is
        // kept at the index its entry gives; and, when that index holds
        // another object, at the first index the header lists it (writers
        // whose index field is too narrow for a large stream let it wrap).
        auto layout = std::make_shared<ObjectStreamLayout>();
        layout->first = firstOffset;
        std::unordered_set<int> placed;
        for (int i = 0; i < objectCount; ++i) {
            const int objectNumber = headerNumbers[static_cast<size_t>(i)];
            const CrossRefEntry* e = entryHere(table, objectNumber, number);
            if (!e) {
                continue;
            }
            const bool atItsIndex = e->generation == i;
            const bool indexHoldsIt = e->generation >= 0 && e->generation < objectCount &&
                                      headerNumbers[static_cast<size_t>(e->generation)] ==
                                          objectNumber;
            if (!atItsIndex && (indexHoldsIt || !placed.insert(objectNumber).second)) {
                continue;
            }
            const bool limited = i + 1 < objectCount;
            const uint32_t offset = offsets[static_cast<size_t>(i)];
            const uint32_t length = limited ? offsets[static_cast<size_t>(i) + 1] - offset : 0;
            layout->slots.push_back({i, objectNumber, offset, length, limited});
            if (!atItsIndex) {
                layout->byNumber.push_back(
                    {objectNumber, static_cast<int>(layout->slots.size()) - 1});
            }
        }
        std::sort(layout->byNumber.begin(), layout->byNumber.end());
        streamLayout = std::move(layout);
    }

    // The stream stands at "First": each kept object is parsed from its own
    // window, skipping the objects in between.
    const std::vector<ObjectStreamLayout::Slot>& slots = streamLayout->slots;
    objects.resize(slots.size());
    uint64_t at = 0;
    for (size_t k = 0; k < slots.size(); ++k) {
        const ObjectStreamLayout::Slot& slot = slots[k];
        if (slot.offset > at && !skipBytes(data, slot.offset - at)) {
            break;  // the data ends: the objects left read as Null
        }
        at = slot.offset;
        std::unique_ptr<PdfObjectParser> parser =
            windowParser(table, data, slot.limited, slot.length);
        parser->parseObject(&objects[k]);
        if (!slot.limited) {
            break;
        }
        drainWindow(parser.get());
        at += slot.length;
    }
    data->close();
    return true;
}

PdfObject* ObjectStream::object(int index, int objectNumber, PdfObject* out) const {
    if (!streamLayout) {
        return out->initNull();
    }
    const std::vector<ObjectStreamLayout::Slot>& slots = streamLayout->slots;
    auto it = std::lower_bound(
        slots.begin(), slots.end(), index,
        [](const ObjectStreamLayout::Slot& slot, int wanted) { return slot.index < wanted; });
    if (it != slots.end() && it->index == index && it->objectNumber == objectNumber) {
        return objects[static_cast<size_t>(it - slots.begin())].copy(out);
    }
    // The index holds another object: the object where the header lists it.
    const std::vector<std::pair<int, int>>& byNumber = streamLayout->byNumber;
    auto found = std::lower_bound(byNumber.begin(), byNumber.end(),
                                  std::make_pair(objectNumber, -1));
    if (found == byNumber.end() || found->first != objectNumber) {
        return out->initNull();
    }
    return objects[static_cast<size_t>(found->second)].copy(out);
}
