// PDF values: PdfObject (one tagged value of the fourteen kinds below), the
// indirect reference ObjectRef, and the two shared containers PdfArray and
// PdfDict.
//
// Ownership:
// - A PdfObject owns its string, name or command text outright; arrays,
//   dictionaries and streams are shared by reference count (RefCounted).
//   A command of up to inlineCommandLength bytes made by initCommand(text,
//   length) keeps its text inside the object, so that the operators of a
//   content stream cost no allocation; its getCommand() pointer lives as
//   long as the object holds that value in that place.
// - copy() makes an independent value (duplicating texts, adding a reference
//   to containers and streams); free() releases the value and leaves the
//   object of kind None. The destructor calls free(), so a forgotten free()
//   does not leak, and a second free() does nothing.
// - PdfObjects are not copyable by C++ copy; they move. A move transfers the
//   value with its ownership and leaves the source of kind None. A move
//   assignment and every init...() release whatever the target held before.
// - Every failed lookup or fetch yields a Null object.
//
// Indirect references are resolved lazily through the CrossRefTable a
// container was built with.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/Memory.h"
#include "foundation/RefCounted.h"

class ByteString;
class PdfArray;
class PdfDict;
class Stream;
class CrossRefTable;
class PdfObject;

enum class PdfObjectKind : int32_t {
    Boolean = 0,
    Integer = 1,
    Real = 2,
    String = 3,
    Name = 4,
    Null = 5,
    Array = 6,
    Dictionary = 7,
    Stream = 8,
    Ref = 9,
    Command = 10,
    Error = 11,
    EndOfFile = 12,
    None = 13,
};

// An indirect reference. Number -1, generation -1 means "no reference".
struct ObjectRef {
    int number;
    int generation;
};

// An object reference as one hash key.
inline uint64_t refKey(const ObjectRef& ref) {
    return (uint64_t(uint32_t(ref.number)) << 32) | uint32_t(ref.generation);
}

class PdfObject {
public:
    // The longest command text, in bytes before its NUL, kept inside the
    // object.
    static constexpr int inlineCommandLength = 7;

    PdfObject() : kind(PdfObjectKind::None), textInline(false) { value.ref = {0, 0}; }
    ~PdfObject() { free(); }
    PdfObject(PdfObject&& other) noexcept
        : kind(other.kind), textInline(other.textInline), value(other.value) {
        other.kind = PdfObjectKind::None;
    }
    PdfObject& operator=(PdfObject&& other) noexcept {
        if (this != &other) {
            free();
            kind = other.kind;
            textInline = other.textInline;
            value = other.value;
            other.kind = PdfObjectKind::None;
        }
        return *this;
    }
    PdfObject(const PdfObject&) = delete;
    PdfObject& operator=(const PdfObject&) = delete;

    // Initializers. Each releases the previous value first and returns this.
    // Strings, names and commands are taken over: a name or command text must
    // be a block of the mem functions (copyCString).
    PdfObject* initBoolean(bool b) { return set(PdfObjectKind::Boolean)->setInt(b ? 1 : 0); }
    PdfObject* initInteger(int i) { return set(PdfObjectKind::Integer)->setInt(i); }
    PdfObject* initReal(double r) {
        set(PdfObjectKind::Real);
        value.realValue = r;
        return this;
    }
    PdfObject* initString(std::unique_ptr<ByteString> s) {
        set(PdfObjectKind::String);
        value.stringValue = s.release();
        return this;
    }
    PdfObject* initName(char* name) {
        set(PdfObjectKind::Name);
        value.text = name;
        return this;
    }
    PdfObject* initNull() { return set(PdfObjectKind::Null); }
    // A new empty array / dictionary (reference count 1) bound to the table.
    PdfObject* initArray(CrossRefTable* table);
    PdfObject* initDict(CrossRefTable* table);
    // Refers to an existing dictionary and adds a reference to it.
    PdfObject* initDict(PdfDict* dict);
    // Takes over the caller's reference to the stream (adds none).
    PdfObject* initStream(Stream* stream) {
        set(PdfObjectKind::Stream);
        value.streamValue = stream;
        return this;
    }
    PdfObject* initRef(int number, int generation) {
        set(PdfObjectKind::Ref);
        value.ref = {number, generation};
        return this;
    }
    PdfObject* initCommand(char* command) {
        set(PdfObjectKind::Command);
        textInline = false;
        value.text = command;
        return this;
    }
    // A command of length bytes of text (no NUL among them), copied: inside
    // the object up to inlineCommandLength bytes, else into a new block.
    PdfObject* initCommand(const char* text, int length) {
        if (length > inlineCommandLength) {
            return initCommand(copyText(text, length));  // allocated before the old value goes
        }
        set(PdfObjectKind::Command);
        textInline = true;
        std::memset(value.inlineText, 0, sizeof value.inlineText);
        std::memcpy(value.inlineText, text, static_cast<size_t>(length));
        return this;
    }
    PdfObject* initError() { return set(PdfObjectKind::Error); }
    PdfObject* initEndOfFile() { return set(PdfObjectKind::EndOfFile); }

    // Writes an independent copy of this value into out and returns out.
    PdfObject* copy(PdfObject* out) const;
    // Resolves a reference through the table (when both exist), otherwise
    // copies; returns out.
    PdfObject* fetch(CrossRefTable* table, PdfObject* out, int recursion = 0) const;
    // Releases the value; the object becomes None.
    void free() {
        if (((ownedKinds >> static_cast<unsigned>(kind)) & 1u) != 0 &&
            !(kind == PdfObjectKind::Command && textInline)) {
            release();
        }
        kind = PdfObjectKind::None;
    }

    // Kind tests.
    PdfObjectKind getKind() const { return kind; }
    bool isBoolean() const { return kind == PdfObjectKind::Boolean; }
    bool isInteger() const { return kind == PdfObjectKind::Integer; }
    bool isReal() const { return kind == PdfObjectKind::Real; }
    bool isNumber() const { return isInteger() || isReal(); }
    bool isString() const { return kind == PdfObjectKind::String; }
    bool isName() const { return kind == PdfObjectKind::Name; }
    bool isNull() const { return kind == PdfObjectKind::Null; }
    bool isArray() const { return kind == PdfObjectKind::Array; }
    bool isDict() const { return kind == PdfObjectKind::Dictionary; }
    bool isStream() const { return kind == PdfObjectKind::Stream; }
    bool isRef() const { return kind == PdfObjectKind::Ref; }
    bool isCommand() const { return kind == PdfObjectKind::Command; }
    bool isError() const { return kind == PdfObjectKind::Error; }
    bool isEndOfFile() const { return kind == PdfObjectKind::EndOfFile; }
    bool isNone() const { return kind == PdfObjectKind::None; }
    // Byte-for-byte equality of a name / command with text.
    bool isName(const char* name) const {
        return isName() && std::strcmp(value.text, name) == 0;
    }
    // A command held inside the object is compared with its bytes and NUL at
    // once (for a literal, a comparison of a few bytes), since the parser
    // asks this several times for every token.
    bool isCommand(const char* command) const {
        if (kind != PdfObjectKind::Command) return false;
        if (!textInline) return std::strcmp(value.text, command) == 0;
        const size_t length = std::strlen(command);
        return length <= static_cast<size_t>(inlineCommandLength) &&
               std::memcmp(value.inlineText, command, length + 1) == 0;
    }

    // Getters; asking for a value of another kind is a programming error.
    bool getBoolean() const { return value.intValue != 0; }
    int getInteger() const { return value.intValue; }
    double getReal() const { return value.realValue; }
    // An Integer or a Real as a double.
    double getNumber() const { return isInteger() ? value.intValue : value.realValue; }
    ByteString* getString() const { return value.stringValue; }
    const char* getName() const { return value.text; }
    PdfArray* getArray() const { return value.arrayValue; }
    PdfDict* getDict() const { return value.dictValue; }
    Stream* getStream() const { return value.streamValue; }
    ObjectRef getRef() const { return value.ref; }
    int getRefNumber() const { return value.ref.number; }
    int getRefGeneration() const { return value.ref.generation; }
    const char* getCommand() const { return textInline ? value.inlineText : value.text; }

    // "boolean", "integer", ... "none".
    const char* kindName() const;
    // Writes the value in PDF-like syntax to an open file.
    void print(FILE* file) const;

private:
    PdfObject* set(PdfObjectKind k) {
        free();
        kind = k;
        return this;
    }
    PdfObject* setInt(int i) {
        value.intValue = i;
        return this;
    }
    // The kinds whose value owns memory or a reference (a command only when
    // its text is not inside the object).
    static constexpr uint32_t ownedKinds =
        1u << static_cast<unsigned>(PdfObjectKind::String) |
        1u << static_cast<unsigned>(PdfObjectKind::Name) |
        1u << static_cast<unsigned>(PdfObjectKind::Array) |
        1u << static_cast<unsigned>(PdfObjectKind::Dictionary) |
        1u << static_cast<unsigned>(PdfObjectKind::Stream) |
        1u << static_cast<unsigned>(PdfObjectKind::Command);
    // Releases what an owning value holds; the object becomes None.
    void release();
    // A new block of the mem functions holding length bytes of text and a NUL.
    static char* copyText(const char* text, int length);

    PdfObjectKind kind;
    bool textInline;  // a Command whose text is inlineText
    union Value {
        int intValue;  // Boolean (0 false) and Integer
        double realValue;
        ByteString* stringValue;
        char* text;  // Name and Command
        char inlineText[inlineCommandLength + 1];  // a short Command, NUL-terminated
        PdfArray* arrayValue;
        PdfDict* dictValue;
        Stream* streamValue;
        ObjectRef ref;
    } value;
};

// An array of PDF values, shared by reference count (starts at 1). Elements
// are owned; references among them are resolved through the table on get().
class PdfArray : public RefCounted<int> {
public:
    explicit PdfArray(CrossRefTable* table);
    ~PdfArray();

    int getLength() const { return length; }
    int getCapacity() const { return capacity; }

    // Appends the value, moving it (and its ownership) into the array; the
    // argument is left of kind None.
    void add(PdfObject* value);
    // Element i resolved through the array's table; Null when out of range.
    PdfObject* get(int i, PdfObject* out) const;
    // Element i copied unresolved; Null when out of range.
    PdfObject* getRaw(int i, PdfObject* out) const;
    // The table references among the elements are resolved through (may be
    // null).
    CrossRefTable* crossRefTable() const { return table; }

private:
    CrossRefTable* table;
    MemArray<PdfObject> elements;  // the first length slots hold values
    int capacity;
    int length;
};

struct PdfDictEntry {
    MemBlockPtr<char> key;
    PdfObject value;
};

// A dictionary of PDF values, shared by reference count (starts at 1).
// Entries keep their insertion order; the same key may occur twice and every
// lookup finds the first.
//
// A small dictionary is searched from its first entry on. A large one (a
// resource dictionary may list a million fonts or images, each looked up
// by name) is searched through an index of its entries sorted by key, and
// by position among equal keys, built at the first lookup that needs it;
// entries added after that are searched one by one until there are enough
// of them to build the index anew.
class PdfDict : public RefCounted<int> {
public:
    explicit PdfDict(CrossRefTable* table);
    ~PdfDict();

    int getLength() const { return length; }
    int getCapacity() const { return capacity; }
    void setCrossRefTable(CrossRefTable* newTable) { table = newTable; }
    CrossRefTable* crossRefTable() const { return table; }

    // Appends the pair; key (from memAlloc/copyCString) and value are taken
    // over, the value left of kind None. An equal key is not looked for.
    void add(char* key, PdfObject* value);
    // Value of the first entry with the key, resolved; Null when absent.
    PdfObject* lookup(const char* key, PdfObject* out, int recursion = 0) const;
    // The same, copied unresolved.
    PdfObject* lookupRaw(const char* key, PdfObject* out) const;
    // True when the first "Type" entry is, unresolved, the given name.
    bool isType(const char* type) const;

    // Entry i, 0 <= i < getLength() (not checked).
    const char* keyAt(int i) const { return entries[i].key.get(); }
    PdfObject* valueAt(int i, PdfObject* out) const;
    PdfObject* valueRawAt(int i, PdfObject* out) const;

private:
    // Entries searched one by one: a dictionary up to this length, and the
    // entries added after the index was built.
    static constexpr int linearSearchLength = 16;

    const PdfDictEntry* find(const char* key) const;
    void buildIndex() const;

    CrossRefTable* table;
    MemArray<PdfDictEntry> entries;  // the first length slots hold entries
    int capacity;
    int length;
    // The positions of the first keyIndex->size() entries, sorted by key
    // and then by position; null until a lookup needs it.
    mutable std::unique_ptr<std::vector<int>> keyIndex;
};
