// ObjectStream: the parsed objects of one object stream (ISO 32000-1,
// 7.5.7) that the cross-reference table maps to it. The table keeps the few
// it used last and fetches compressed objects from them.
//
// Construction fetches the stream through the table, reads its header of
// "N" object-number/offset pairs within its first "First" bytes, and parses
// from its own window of the decoded data (no decryption: the stream was
// decrypted as a whole) each object whose cross-reference entry names this
// stream and index, or names this stream with an index that holds another
// object (then the object is found by its number in the header). Header
// entries that no entry points to (a crafted header may declare a million of
// them) cost nothing more than their reading.
//
// What the header says is kept apart as the stream's layout, which the table
// holds for the rest of the document: a stream parsed again after leaving the
// table's cache skips its header instead of reading it once more.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "document/PdfObject.h"

class CrossRefTable;

// Where the objects of an object stream lie: "First", and for each object
// the table maps to the stream its index, number and window (offset from
// "First", and its length unless it is the header's last object). Objects
// kept away from the index their entry gives (that index holds another
// object) are also listed by number.
struct ObjectStreamLayout {
    struct Slot {
        int index;
        int objectNumber;
        uint32_t offset;
        uint32_t length;
        bool limited;
    };
    uint32_t first = 0;
    std::vector<Slot> slots;  // by index, so by offset
    std::vector<std::pair<int, int>> byNumber;  // (object number, slot), sorted
};

class ObjectStream {
public:
    // An object stream holds at most this many objects.
    static constexpr int maxObjects = 1000000;

    // Parses the stream; with a layout from an earlier parse of the same
    // stream in this document, its header is not read again.
    ObjectStream(CrossRefTable* table, int streamNumber,
                 std::shared_ptr<const ObjectStreamLayout> layout = nullptr);
    ~ObjectStream();
    ObjectStream(const ObjectStream&) = delete;
    ObjectStream& operator=(const ObjectStream&) = delete;

    // The object numbers that the header of object stream streamNumber lists,
    // in its order, into numbers: for the repair of a file whose
    // cross-reference data is lost. False when the object is no object
    // stream ("Type" "ObjStm"), or its header is refused or declares more
    // than limit objects.
    static bool readMemberNumbers(CrossRefTable* table, int streamNumber, int64_t limit,
                                  std::vector<int>* numbers);

    // A copy of object index into out when it was parsed and recorded with
    // objectNumber; otherwise the object objectNumber where the header lists
    // it, when the table maps it to this stream; Null otherwise.
    PdfObject* object(int index, int objectNumber, PdfObject* out) const;

    bool isOk() const { return ok; }
    // The stream was read but its "N", "First" or header were refused.
    bool headerRefused() const { return refused; }
    int streamNumber() const { return number; }
    // The objects kept (those the table maps to this stream).
    int objectCount() const { return static_cast<int>(objects.size()); }
    // What the header said; null when the stream could not be read.
    const std::shared_ptr<const ObjectStreamLayout>& layout() const { return streamLayout; }

private:
    bool load(CrossRefTable* table, std::shared_ptr<const ObjectStreamLayout> known);

    int number;
    std::shared_ptr<const ObjectStreamLayout> streamLayout;
    std::vector<PdfObject> objects;  // one per slot of the layout
    bool ok;
    bool refused;
};
