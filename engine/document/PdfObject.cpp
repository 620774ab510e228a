/*
 * Implements how tagged PDF values are made, duplicated, resolved, released and printed, and how
 * the two containers store and find them. Values travel through a caller-supplied out object: a
 * container locates its element, then either copies it as it is or passes it through fetch(),
 * which asks the cross-reference table when the element is a reference. Container slots are raw
 * memory in which elements are constructed in place, so length, not capacity, marks what may be
 * read or destroyed. Dictionary lookups go through one search that builds a sorted index on
 * demand.
 */
#include "document/PdfObject.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <new>

#include "document/CrossRefTable.h"
#include "document/Stream.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"

namespace {

// Indexed by the numeric value of PdfObjectKind, so the order must follow that enum: Ref is 9 and
// gives "ref".
const char* const kindNames[] = {
    "boolean", "integer", "real", "string", "name", "null", "array",
    "dictionary", "stream", "ref", "cmd", "error", "eof", "none",
};

// The next capacity of a growing container: 8, then doubling. A capacity
// that cannot double within int is refused as memory exhaustion.
int grownCapacity(int capacity) {
    if (capacity == 0) {
        return 8;
    }
    // Capacities run 8, 16, 32 and so on up to 1073741824 (2^30); that one exceeds INT_MAX / 2 =
    // 1073741823, so the next growth throws instead of overflowing.
    if (capacity > INT_MAX / 2) {
        throw MemoryException();
    }
    return capacity * 2;
}

// Moves count elements of T from their block to a new block of newCapacity
// slots (placement move, then destruction of the moved-from elements).
template <typename T>
void relocate(MemArray<T>& block, int count, int newCapacity) {
    // The new block is obtained before any element moves, so an exception here leaves the old
    // block and its elements as they were.
    MemArray<T> fresh(static_cast<T*>(memAllocArray(newCapacity, static_cast<int>(sizeof(T)))));
    for (int i = 0; i < count; ++i) {
        new (&fresh[i]) T(std::move(block[i]));
        block[i].~T();
    }
    block = std::move(fresh);
}

}  // namespace

// ---------------------------------------------------------------- PdfObject

static_assert(sizeof(PdfObject) == 16, "a PdfObject is a tag and one 8-byte value");

char* PdfObject::copyText(const char* text, int length) {
    // One byte more than the text for the NUL: 8 bytes of text take a block of 9.
    char* block = static_cast<char*>(memAlloc(length + 1));
    std::memcpy(block, text, static_cast<size_t>(length));
    block[length] = '\0';
    return block;
}

PdfObject* PdfObject::initArray(CrossRefTable* table) {
    // Constructed before set() releases the old value, so if this throws the object still holds
    // what it had. The initial reference count of 1 belongs to this object.
    PdfArray* array = new PdfArray(table);
    set(PdfObjectKind::Array);
    value.arrayValue = array;
    return this;
}

PdfObject* PdfObject::initDict(CrossRefTable* table) {
    PdfDict* dict = new PdfDict(table);
    set(PdfObjectKind::Dictionary);
    value.dictValue = dict;
    return this;
}

PdfObject* PdfObject::initDict(PdfDict* dict) {
    dict->incRef();  // before set(): this object may have held the last reference
    set(PdfObjectKind::Dictionary);
    value.dictValue = dict;
    return this;
}

PdfObject* PdfObject::copy(PdfObject* out) const {
    if (out == this) {
        return out;
    }
    // The copy is complete before out's old value goes: out may hold the
    // last reference to the container this object lives in.
    PdfObject result;
    result.kind = kind;
    result.textInline = textInline;
    result.value = value;
    switch (kind) {
        case PdfObjectKind::String:
            // At this point result carries the same pointer as the source. If the duplication
            // throws, the destructor of result sees None and leaves the source's text alone; with
            // the kind still set it would free it.
            result.kind = PdfObjectKind::None;  // until the duplicate exists
            result.value.stringValue = value.stringValue->copy().release();
            result.kind = kind;
            break;
        case PdfObjectKind::Command:
            if (textInline) break;  // the text came with the value
            [[fallthrough]];
        case PdfObjectKind::Name:
            result.kind = PdfObjectKind::None;
            result.value.text = copyCString(value.text);
            result.kind = kind;
            break;
        case PdfObjectKind::Array:
            // The pointer is already in result, which will drop one reference when it is released;
            // this adds the reference that pays for it.
            value.arrayValue->incRef();
            break;
        case PdfObjectKind::Dictionary:
            value.dictValue->incRef();
            break;
        case PdfObjectKind::Stream:
            value.streamValue->incRef();
            break;
        // Numbers, booleans, references and the kinds without a value are complete with the bits
        // copied above.
        default:
            break;
    }
    *out = std::move(result);
    return out;
}

PdfObject* PdfObject::fetch(CrossRefTable* table, PdfObject* out, int recursion) const {
    // A reference without a table cannot be resolved and is copied as a Ref, so callers may still
    // receive one.
    if (kind == PdfObjectKind::Ref && table) {
        ObjectRef ref = value.ref;  // out may be this object
        return table->fetch(ref.number, ref.generation, out, recursion);
    }
    return copy(out);
}

// Reached only through free(), which filters out commands stored inline; a Command here therefore
// has its text in a block. Dropping the last reference to a container destroys its elements, which
// release their own values in turn.
void PdfObject::release() {
    const PdfObjectKind old = kind;
    kind = PdfObjectKind::None;
    switch (old) {
        case PdfObjectKind::String:
            delete value.stringValue;
            break;
        case PdfObjectKind::Name:
        case PdfObjectKind::Command: {
            const MemBlockPtr<char> text(value.text);  // released as this scope ends
            break;
        }
        case PdfObjectKind::Array:
            releaseRef(value.arrayValue);
            break;
        case PdfObjectKind::Dictionary:
            releaseRef(value.dictValue);
            break;
        case PdfObjectKind::Stream:
            releaseRef(value.streamValue);
            break;
        default:
            break;
    }
}

const char* PdfObject::kindName() const {
    // The unsigned cast turns a negative kind into a large number, so one comparison guards both
    // ends of the table.
    unsigned k = static_cast<unsigned>(kind);
    return k < sizeof(kindNames) / sizeof(kindNames[0]) ? kindNames[k] : "none";
}

void PdfObject::print(FILE* file) const {
    switch (kind) {
        case PdfObjectKind::Boolean:
            std::fputs(value.intValue ? "true" : "false", file);
            break;
        case PdfObjectKind::Integer:
            std::fprintf(file, "%d", value.intValue);
            break;
        case PdfObjectKind::Real: {
            // "%g" without regard to the locale's decimal point.
            char text[64];
            // Six significant digits: 0.5 gives "0.5" and 1234567.0 gives "1.23457e+06". No NUL is
            // written, hence the length taken from result.ptr.
            auto result = std::to_chars(text, text + sizeof(text), value.realValue,
                                        std::chars_format::general, 6);
            std::fwrite(text, 1, static_cast<size_t>(result.ptr - text), file);
            break;
        }
        case PdfObjectKind::String:
            std::fputc('(', file);
            // Written by length, since a PDF string may contain NUL bytes.
            std::fwrite(value.stringValue->cString(), 1,
                        static_cast<size_t>(value.stringValue->length()), file);
            std::fputc(')', file);
            break;
        case PdfObjectKind::Name:
            std::fprintf(file, "/%s", value.text);
            break;
        case PdfObjectKind::Null:
            std::fputs("null", file);
            break;
        case PdfObjectKind::Array: {
            std::fputc('[', file);
            PdfObject element;
            for (int i = 0; i < value.arrayValue->getLength(); ++i) {
                if (i > 0) {
                    std::fputc(' ', file);
                }
                // Taken unresolved, so a reference prints as "5 0 R" instead of its target;
                // following references could recurse forever, as between a page and its parent.
                value.arrayValue->getRaw(i, &element)->print(file);
                element.free();
            }
            std::fputc(']', file);
            break;
        }
        case PdfObjectKind::Dictionary: {
            std::fputs("<<", file);
            PdfObject entry;
            for (int i = 0; i < value.dictValue->getLength(); ++i) {
                std::fprintf(file, " /%s ", value.dictValue->keyAt(i));
                value.dictValue->valueRawAt(i, &entry)->print(file);
                entry.free();
            }
            std::fputs(" >>", file);
            break;
        }
        case PdfObjectKind::Stream:
            std::fputs("<stream>", file);
            break;
        case PdfObjectKind::Ref:
            std::fprintf(file, "%d %d R", value.ref.number, value.ref.generation);
            break;
        case PdfObjectKind::Command:
            std::fputs(getCommand(), file);
            break;
        case PdfObjectKind::Error:
            std::fputs("<error>", file);
            break;
        case PdfObjectKind::EndOfFile:
            std::fputs("<EOF>", file);
            break;
        case PdfObjectKind::None:
            std::fputs("<none>", file);
            break;
    }
}

// ----------------------------------------------------------------- PdfArray

PdfArray::PdfArray(CrossRefTable* table) : table(table), capacity(0), length(0) {}

PdfArray::~PdfArray() {
    // Slots from length up to capacity were never constructed and must not be destroyed.
    for (int i = 0; i < length; ++i) {
        elements[i].~PdfObject();
    }
}

void PdfArray::add(PdfObject* value) {
    if (length == capacity) {
        int newCapacity = grownCapacity(capacity);
        relocate(elements, length, newCapacity);
        capacity = newCapacity;
    }
    // The slot is raw memory, so the value is constructed in place; an assignment would first
    // free() whatever the garbage there seemed to hold.
    new (&elements[length]) PdfObject(std::move(*value));
    ++length;
}

PdfObject* PdfArray::get(int i, PdfObject* out) const {
    if (i < 0 || i >= length) {
        return out->initNull();
    }
    return elements[i].fetch(table, out, 0);
}

PdfObject* PdfArray::getRaw(int i, PdfObject* out) const {
    if (i < 0 || i >= length) {
        return out->initNull();
    }
    return elements[i].copy(out);
}

// ------------------------------------------------------------------ PdfDict

PdfDict::PdfDict(CrossRefTable* table) : table(table), capacity(0), length(0) {}

PdfDict::~PdfDict() {
    for (int i = 0; i < length; ++i) {
        entries[i].~PdfDictEntry();
    }
}

void PdfDict::add(char* key, PdfObject* value) {
    MemBlockPtr<char> ownedKey(key);  // the key was handed over: do not lose it
    if (length == capacity) {
        const int newCapacity = grownCapacity(capacity);
        relocate(entries, length, newCapacity);
        capacity = newCapacity;
    }
    // keyIndex needs no update here: it holds positions, not pointers, so it survives relocation,
    // and find() searches the newer entries separately.
    new (&entries[length]) PdfDictEntry{std::move(ownedKey), std::move(*value)};
    ++length;
}

void PdfDict::buildIndex() const {
    if (!keyIndex) keyIndex = std::make_unique<std::vector<int>>();
    keyIndex->resize(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) (*keyIndex)[static_cast<size_t>(i)] = i;
    // std::sort does not keep equal keys in order, so the position decides between them. Keys B,
    // A, A at 0, 1, 2 give the index 1, 2, 0, and a search for A meets position 1 first.
    std::sort(keyIndex->begin(), keyIndex->end(), [this](int a, int b) {
        const int order = std::strcmp(entries[a].key.get(), entries[b].key.get());
        return order != 0 ? order < 0 : a < b;
    });
}

// The returned pointer leads into the entries block and is valid only until an add() relocates it.
const PdfDictEntry* PdfDict::find(const char* key) const {
    int linearFrom = 0;
    if (length > linearSearchLength) {
        // The first index is built at 17 entries or more. Built at 17, it serves until length is
        // 33 (16 newer entries); at 34 the next lookup rebuilds it.
        if (!keyIndex || length - static_cast<int>(keyIndex->size()) > linearSearchLength) {
            buildIndex();
        }
        // The first entry whose key is not below the one asked for: among
        // equal keys, the one added first.
        const auto at = std::lower_bound(
            keyIndex->begin(), keyIndex->end(), key,
            [this](int i, const char* k) { return std::strcmp(entries[i].key.get(), k) < 0; });
        // For an absent key lower_bound yields the next greater key or the end, so equality has to
        // be tested.
        if (at != keyIndex->end() && std::strcmp(entries[*at].key.get(), key) == 0) {
            return &entries[*at];
        }
        // Indexed entries all precede the newer ones, so trying the index first keeps the rule
        // that the earliest of equal keys wins.
        linearFrom = static_cast<int>(keyIndex->size());
    }
    for (int i = linearFrom; i < length; ++i) {
        if (std::strcmp(entries[i].key.get(), key) == 0) {
            return &entries[i];
        }
    }
    return nullptr;
}

PdfObject* PdfDict::lookup(const char* key, PdfObject* out, int recursion) const {
    const PdfDictEntry* entry = find(key);
    // A missing key and a stored null look the same to the caller.
    return entry ? entry->value.fetch(table, out, recursion) : out->initNull();
}

PdfObject* PdfDict::lookupRaw(const char* key, PdfObject* out) const {
    const PdfDictEntry* entry = find(key);
    return entry ? entry->value.copy(out) : out->initNull();
}

bool PdfDict::isType(const char* type) const {
    const PdfDictEntry* entry = find("Type");
    // A Type given as an indirect reference is not followed and yields false.
    return entry && entry->value.isName(type);
}

PdfObject* PdfDict::valueAt(int i, PdfObject* out) const {
    // Unlike the array getters there is no range check: a slot at or past length holds no
    // constructed entry to read.
    return entries[i].value.fetch(table, out, 0);
}

PdfObject* PdfDict::valueRawAt(int i, PdfObject* out) const {
    return entries[i].value.copy(out);
}
