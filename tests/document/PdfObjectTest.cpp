/*
 * Exercises the tagged value that holds one PDF object of whatever kind, and the array and
 * dictionary it can contain. The init methods put a value into an object, copy and move pass it
 * on, and free or the destructor gives it up. Streams, arrays and dictionaries are shared through
 * a reference count, while strings, names and commands belong to a single object. The container
 * tests fill a PdfArray or PdfDict through the object that holds it and read entries back into a
 * separate output object. The last test fixes the text that print produces for each kind.
 */
#include "document/PdfObject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "document/MemorySourceStream.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"

namespace {

// A stream that records its deletion.
class TrackedStream : public MemorySourceStream {
public:
    // The flag belongs to the test and is written when the stream is destroyed, so it has to be
    // declared before the objects that hold the stream and outlive them.
    explicit TrackedStream(bool* deleted) : MemorySourceStream("", 0, 0, nullptr), deleted(deleted) {}
    ~TrackedStream() override { *deleted = true; }

private:
    bool* deleted;
};

// What print() writes, captured through a memory file.
std::string printed(const PdfObject& obj) {
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    obj.print(f);
    // The memory stream sets data and size when it is flushed or closed, so the file is closed
    // before either is read. The buffer then belongs to the caller and is released with free.
    std::fclose(f);
    std::string text(data, size);
    std::free(data);
    return text;
}

// The object releases its name text itself, so a literal has to be copied into a block of its own
// first. The object is returned so that the call can be passed straight to add.
PdfObject* makeName(PdfObject* obj, const char* name) {
    return obj->initName(copyCString(name));
}

}  // namespace

TEST(PdfObject, StreamSharedByReferenceCount) {
    bool deleted = false;
    PdfObject first;
    first.initStream(new TrackedStream(&deleted));
    PdfObject second;
    first.copy(&second);
    EXPECT_EQ(second.getStream(), first.getStream());
    // The object takes over the reference a new stream starts with, and the copy adds one, which
    // makes 2. Two frees therefore delete the stream: the first leaves it alive for the other
    // holder, the second destroys it.
    EXPECT_EQ(first.getStream()->getRefCount(), 2);
    first.free();
    EXPECT_TRUE(first.isNone());
    EXPECT_FALSE(deleted);
    second.free();
    EXPECT_TRUE(deleted);
    // A second free of a released object is harmless.
    second.free();
    first.free();
    EXPECT_TRUE(second.isNone());
}

TEST(PdfObject, DestructorAndMoveReleaseOwnedValues) {
    bool deleted = false;
    {
        PdfObject a;
        a.initStream(new TrackedStream(&deleted));
        PdfObject b(std::move(a));
        // The source has to be left empty by the move. If it still held the stream, both
        // destructors would give up the same single reference.
        EXPECT_TRUE(a.isNone());
        EXPECT_TRUE(b.isStream());
        PdfObject c;
        c.initString(std::make_unique<ByteString>("old"));
        c = std::move(b);  // the old string is released, the stream moves
        EXPECT_TRUE(c.isStream());
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted);  // released by the destructor, no free() called

    PdfObject name;
    makeName(&name, "A");
    makeName(&name, "B");  // re-initialising releases the previous text
    EXPECT_TRUE(name.isName("B"));
}

TEST(PdfObject, CopyDuplicatesTextsAndSharesContainers) {
    PdfObject s;
    // The length is passed because the text contains a zero byte. Measured as a C string it would
    // end after "a", with length 1 instead of 3.
    s.initString(std::make_unique<ByteString>("a\0b", 3));
    PdfObject s2;
    s.copy(&s2);
    ASSERT_NE(s2.getString(), s.getString());
    EXPECT_EQ(s2.getString()->compare(*s.getString()), 0);
    EXPECT_EQ(s2.getString()->length(), 3);

    PdfObject cmd;
    cmd.initCommand(copyCString("BT"));
    PdfObject cmd2;
    cmd.copy(&cmd2);
    EXPECT_NE(cmd2.getCommand(), cmd.getCommand());
    EXPECT_TRUE(cmd2.isCommand("BT"));
    EXPECT_FALSE(cmd2.isCommand("B"));
    EXPECT_FALSE(cmd2.isName("BT"));

    PdfObject dict;
    // The cast selects an overload: initDict accepts either a cross-reference table or an existing
    // dictionary, so a bare nullptr would be ambiguous.
    dict.initDict(static_cast<CrossRefTable*>(nullptr));
    PdfObject dict2;
    dict.copy(&dict2);
    EXPECT_EQ(dict2.getDict(), dict.getDict());
    EXPECT_EQ(dict.getDict()->getRefCount(), 2);
    PdfObject dict3;
    // Initialising from a dictionary that is already held adds a reference rather than taking one
    // over, so dict, dict2 and dict3 together make 3.
    dict3.initDict(dict.getDict());
    EXPECT_EQ(dict.getDict()->getRefCount(), 3);

    // Copying an element out of the last reference to its own container.
    PdfObject array;
    array.initArray(nullptr);
    PdfObject element;
    array.getArray()->add(makeName(&element, "Inner"));
    // The output object is also the only holder of the array. The element has to be copied out
    // before the old value is released, because releasing first would destroy the name that is
    // still to be read.
    array.getArray()->getRaw(0, &array);
    EXPECT_TRUE(array.isName("Inner"));
}

// A command made from its bytes keeps its text inside the object up to
// inlineCommandLength bytes and in a block of its own beyond; either way the
// text survives copies, moves and the release of whatever the target held,
// and is compared byte for byte.
TEST(PdfObject, CommandTextThroughCopyAndMove) {
    const int n = PdfObject::inlineCommandLength;
    // The lengths n - 1, n and n + 1 straddle the point where the text moves from inside the
    // object to a separate block, so an error of one at the limit shows up in one of them.
    const std::string texts[] = {"q", "BDC", std::string(static_cast<size_t>(n - 1), 'e'),
                                 std::string(static_cast<size_t>(n), 'f'),
                                 std::string(static_cast<size_t>(n + 1), 'g'), "endstream"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const int length = static_cast<int>(text.size());
        // The bytes after the text are not part of it.
        const std::string input = text + "xyz";
        PdfObject cmd;
        cmd.initCommand(input.c_str(), length);
        ASSERT_TRUE(cmd.isCommand());
        EXPECT_STREQ(cmd.getCommand(), text.c_str());
        EXPECT_TRUE(cmd.isCommand(text.c_str()));
        // The comparison has to cover the whole length: one byte fewer and one byte more must both
        // fail. For "q" the shortened text is the empty string.
        EXPECT_FALSE(cmd.isCommand(text.substr(0, text.size() - 1).c_str()));
        EXPECT_FALSE(cmd.isCommand((text + "x").c_str()));
        EXPECT_FALSE(cmd.isName(text.c_str()));
        EXPECT_EQ(printed(cmd), text);

        PdfObject copied;
        copied.initString(std::make_unique<ByteString>("old"));  // released by the copy
        cmd.copy(&copied);
        // The addresses differ for both storages: a short text lies within its own object, and a
        // long one is duplicated into another block.
        EXPECT_NE(copied.getCommand(), cmd.getCommand());
        EXPECT_STREQ(copied.getCommand(), text.c_str());

        PdfObject moved(std::move(cmd));
        EXPECT_TRUE(cmd.isNone());
        EXPECT_TRUE(moved.isCommand(text.c_str()));
        PdfObject assigned;
        makeName(&assigned, "old");  // released by the assignment
        assigned = std::move(moved);
        EXPECT_TRUE(moved.isNone());
        EXPECT_STREQ(assigned.getCommand(), text.c_str());

        // Re-initialising over a command of either storage releases it.
        assigned.initCommand(texts[5].c_str(), static_cast<int>(texts[5].size()));
        EXPECT_TRUE(assigned.isCommand("endstream"));
        copied.initCommand("Tj", 2);
        EXPECT_TRUE(copied.isCommand("Tj"));
        EXPECT_FALSE(copied.isCommand("T"));
        copied.initInteger(3);
        // The kind takes part in the comparison, so bytes left over from the old command must not
        // make an integer match.
        EXPECT_FALSE(copied.isCommand("Tj"));
    }
}

TEST(PdfObject, FetchWithoutTableCopiesTheReference) {
    PdfObject ref;
    ref.initRef(12, 3);
    PdfObject out;
    // With no table there is nothing to resolve the reference against, so the output receives the
    // reference itself, 12 3, and not null or an error.
    ref.fetch(nullptr, &out);
    ASSERT_TRUE(out.isRef());
    EXPECT_EQ(out.getRefNumber(), 12);
    EXPECT_EQ(out.getRefGeneration(), 3);

    PdfObject array;
    array.initArray(nullptr);
    PdfObject element;
    array.getArray()->add(element.initRef(5, 0));
    // The array was made without a table, so get, which would otherwise resolve the element, hands
    // back the reference too.
    array.getArray()->get(0, &out);
    EXPECT_TRUE(out.isRef());
}

TEST(PdfObject, KindNames) {
    const char* expected[] = {"boolean", "integer", "real", "string", "name", "null", "array",
                              "dictionary", "stream", "ref", "cmd", "error", "eof", "none"};
    PdfObject o;
    EXPECT_STREQ(o.kindName(), "none");
    // Each init returns the object, which allows the chained call. Using one object throughout
    // also makes each init release the value of the kind before it.
    EXPECT_STREQ(o.initBoolean(true)->kindName(), expected[0]);
    EXPECT_STREQ(o.initInteger(1)->kindName(), expected[1]);
    EXPECT_STREQ(o.initReal(1)->kindName(), expected[2]);
    EXPECT_STREQ(o.initString(std::make_unique<ByteString>())->kindName(), expected[3]);
    EXPECT_STREQ(makeName(&o, "x")->kindName(), expected[4]);
    EXPECT_STREQ(o.initNull()->kindName(), expected[5]);
    EXPECT_STREQ(o.initArray(nullptr)->kindName(), expected[6]);
    EXPECT_STREQ(o.initDict(static_cast<CrossRefTable*>(nullptr))->kindName(), expected[7]);
    EXPECT_STREQ(o.initStream(new MemorySourceStream("", 0, 0, nullptr))->kindName(), expected[8]);
    EXPECT_STREQ(o.initRef(1, 0)->kindName(), expected[9]);
    EXPECT_STREQ(o.initCommand(copyCString("q"))->kindName(), expected[10]);
    EXPECT_STREQ(o.initError()->kindName(), expected[11]);
    EXPECT_STREQ(o.initEndOfFile()->kindName(), expected[12]);
}

TEST(PdfArray, OutOfRangeGivesNullAndGrowthDoubles) {
    PdfObject array;
    array.initArray(nullptr);
    PdfArray* a = array.getArray();
    PdfObject out;
    // The output starts with a value, so a null result proves that the failed access overwrote it
    // and did not merely leave it alone.
    out.initInteger(7);
    EXPECT_TRUE(a->get(0, &out)->isNull());
    int capacities[33] = {};
    for (int i = 0; i < 33; ++i) {
        PdfObject v;
        a->add(v.initInteger(i));
        // add takes the value over and leaves its argument empty, which is why the other tests can
        // fill one object again and again for successive entries.
        EXPECT_TRUE(v.isNone());
        // Entry i holds the capacity after i + 1 elements. Index 7 is thus the eighth element,
        // which still fits in 8, and index 8 is the ninth, which doubles the capacity to 16.
        capacities[i] = a->getCapacity();
    }
    EXPECT_EQ(capacities[7], 8);
    EXPECT_EQ(capacities[8], 16);   // ninth element
    EXPECT_EQ(capacities[15], 16);
    EXPECT_EQ(capacities[16], 32);  // seventeenth
    EXPECT_EQ(capacities[32], 64);
    EXPECT_TRUE(a->get(-1, &out)->isNull());
    // Valid indexes run from 0 to length - 1, so the length itself, 33 here, is the first one past
    // the end.
    EXPECT_TRUE(a->get(a->getLength(), &out)->isNull());
    EXPECT_TRUE(a->getRaw(-1, &out)->isNull());
    EXPECT_TRUE(a->getRaw(33, &out)->isNull());
    EXPECT_EQ(a->get(32, &out)->getInteger(), 32);
    EXPECT_EQ(a->getRaw(0, &out)->getInteger(), 0);
}

TEST(PdfDict, FirstOfDuplicateKeysWinsAndIsTypeIsUnresolved) {
    PdfObject dict;
    dict.initDict(static_cast<CrossRefTable*>(nullptr));
    PdfDict* d = dict.getDict();
    PdfObject v;
    d->add(copyCString("K"), v.initInteger(1));
    d->add(copyCString("K"), v.initInteger(2));
    d->add(copyCString("Type"), v.initRef(4, 0));
    // A duplicate key is stored as an entry of its own. Lookup by key finds only the first, while
    // access by position below still reaches the second with its value 2.
    ASSERT_EQ(d->getLength(), 3);
    PdfObject out;
    EXPECT_EQ(d->lookup("K", &out)->getInteger(), 1);
    EXPECT_EQ(d->lookupRaw("K", &out)->getInteger(), 1);
    EXPECT_TRUE(d->lookup("k", &out)->isNull());
    EXPECT_TRUE(d->lookupRaw("Missing", &out)->isNull());
    EXPECT_FALSE(d->isType("Page"));  // indirect Type counts as another kind
    EXPECT_STREQ(d->keyAt(1), "K");
    EXPECT_EQ(d->valueAt(1, &out)->getInteger(), 2);
    EXPECT_TRUE(d->valueRawAt(2, &out)->isRef());

    PdfObject page;
    page.initDict(static_cast<CrossRefTable*>(nullptr));
    page.getDict()->add(copyCString("Type"), makeName(&v, "Page"));
    page.getDict()->add(copyCString("Type"), makeName(&v, "Pages"));
    // The first Type entry decides, so the later "Pages" does not count, and the name has to match
    // in full, so "Pag" fails.
    EXPECT_TRUE(page.getDict()->isType("Page"));
    EXPECT_FALSE(page.getDict()->isType("Pages"));
    EXPECT_FALSE(page.getDict()->isType("Pag"));
}

// Lookups agree with a scan from the first entry at every length, with
// duplicate keys, keys that are prefixes of others, and entries added
// between lookups (before and after the dictionary has grown large).
TEST(PdfDict, EveryLookupFindsTheFirstEqualKey) {
    PdfObject dict;
    dict.initDict(static_cast<CrossRefTable*>(nullptr));
    PdfDict* d = dict.getDict();
    std::vector<std::pair<std::string, int>> added;
    // This plain scan in order of adding is the reference the dictionary is checked against. It
    // can return -1 for a missing key because the stored values are the entry numbers, from 0 up.
    auto firstValue = [&](const std::string& key) {
        for (const auto& [k, v] : added) {
            if (k == key) return v;
        }
        return -1;
    };
    PdfObject v, out;
    for (int i = 0; i < 300; ++i) {
        // Keys repeat every 97 entries; some are prefixes of others.
        const std::string key = (i % 3 ? "F" : "F1") + std::to_string((i * 37) % 97);
        // Equal keys also arise from different parts: entry 0 gives "F1" + "0", and entry 16 gives
        // "F" + "10", since 16 * 37 = 592 leaves 10 modulo 97. A lookup of "F10" must therefore
        // keep returning 0.
        d->add(copyCString(key.c_str()), v.initInteger(i));
        added.push_back({key, i});
        // From entry 41 to 279 only multiples of 7 go on to the lookups, so there several entries
        // are added between two rounds. Outside that range each add is followed by a round.
        if (i % 7 != 0 && i > 40 && i < 280) continue;  // lookups after some of the adds
        // "F" begins every key but is never one itself, as a digit follows it. "F196" first
        // appears at entry 270, so the same probe has to change from null to a value.
        for (const char* probe : {"F", "F1", "F10", "F196", "G", "", "F95", "F195"}) {
            const int expected = firstValue(probe);
            d->lookup(probe, &out);
            if (expected < 0) {
                EXPECT_TRUE(out.isNull()) << probe << " after " << i;
            } else {
                // A result that is not an integer is compared as -2, which no expected value
                // equals, so getInteger is not called on another kind.
                EXPECT_EQ(out.isInteger() ? out.getInteger() : -2, expected) << probe << " after " << i;
            }
        }
        for (const auto& [key, value] : added) {
            // For a repeated key the expected result is the value of its first entry, not the one
            // recorded beside this occurrence.
            ASSERT_EQ(d->lookupRaw(key.c_str(), &out)->getInteger(), firstValue(key)) << key;
        }
    }
}

// A page's resource dictionary of a million entries, each looked up once
// (as a page that uses each of a million images does): a search from the
// first entry would take about 5 * 10^11 key comparisons.
TEST(PdfDict, MillionEntriesLookedUpAMillionTimes) {
    const int n = 1000000;
    PdfObject dict;
    dict.initDict(static_cast<CrossRefTable*>(nullptr));
    PdfDict* d = dict.getDict();
    PdfObject v, out;
    for (int i = 0; i < n; ++i) {
        // 7919 shares no factor with 1000000, so each k from 0 to n - 1 comes up exactly once. The
        // product reaches about 7.9 * 10^9, beyond 32 bits, hence the wider type.
        const int k = static_cast<int>((static_cast<int64_t>(i) * 7919) % n);  // out of order
        d->add(copyCString(("X" + std::to_string(k)).c_str()), v.initInteger(k));
    }
    d->add(copyCString("X17"), v.initInteger(-1));  // a later duplicate never wins
    int found = 0;
    for (int k = 0; k < n; ++k) {
        // The lookup fills the output before the right side of && reads it. If the later duplicate
        // won, "X17" would give -1 and the count would end at n - 1.
        found += d->lookup(("X" + std::to_string(k)).c_str(), &out)->isInteger() && out.getInteger() == k;
    }
    EXPECT_EQ(found, n);
    EXPECT_TRUE(d->lookup("X1000000", &out)->isNull());
}

TEST(PdfObject, NestedTreesAreReleasedWithTheirLastReference) {
    // Leak checking catches anything left behind.
    PdfObject root;
    root.initDict(static_cast<CrossRefTable*>(nullptr));
    PdfObject shared;
    shared.initArray(nullptr);
    for (int i = 0; i < 20; ++i) {
        PdfObject inner;
        inner.initDict(static_cast<CrossRefTable*>(nullptr));
        PdfObject v;
        inner.getDict()->add(copyCString("S"), v.initString(std::make_unique<ByteString>("text")));
        shared.getArray()->add(&inner);
    }
    PdfObject copy;
    // The copy shares the array, and add then takes that copy over, leaving the object empty for
    // the next line to use again.
    root.getDict()->add(copyCString("A"), shared.copy(&copy));
    root.getDict()->add(copyCString("B"), shared.copy(&copy));
    shared.free();
    PdfObject out;
    root.getDict()->lookup("B", &out);
    EXPECT_EQ(out.getArray()->getLength(), 20);
    // The array's own first holder has been freed, so the references are those under "A" and "B"
    // and the one the lookup put into out. At the end of the scope out goes before root, whose
    // entries give up the last two.
    EXPECT_EQ(out.getArray()->getRefCount(), 3);
}

TEST(PdfObject, PrintTable) {
    PdfObject o;
    struct Case {
        PdfObject* obj;
        const char* text;
    };
    // The object called none is not initialised below, since a new object already is of that kind.
    PdfObject b, i, r, r2, s, n, nl, rf, c, e, eof, none, st;
    b.initBoolean(false);
    i.initInteger(-42);
    r.initReal(0.5);
    r2.initReal(1e20);
    // The closing parenthesis is printed as it stands, without a backslash, so the expected text
    // is (a)b).
    s.initString(std::make_unique<ByteString>("a)b"));
    makeName(&n, "Type");
    nl.initNull();
    rf.initRef(3, 1);
    c.initCommand(copyCString("Tj"));
    e.initError();
    eof.initEndOfFile();
    st.initStream(new MemorySourceStream("", 0, 0, nullptr));
    PdfObject arr, dict, v;
    arr.initArray(nullptr);
    arr.getArray()->add(v.initInteger(1));
    arr.getArray()->add(v.initRef(2, 0));
    arr.getArray()->add(makeName(&v, "X"));
    dict.initDict(static_cast<CrossRefTable*>(nullptr));
    dict.getDict()->add(copyCString("A"), v.initBoolean(true));
    // Copying leaves arr usable, so the same array is printed both by itself and nested in the
    // dictionary. Its reference element appears as 2 0 R, unresolved, in both places.
    dict.getDict()->add(copyCString("B"), arr.copy(&v));
    const Case cases[] = {
        {&b, "false"},       {&i, "-42"},      {&r, "0.5"},          {&r2, "1e+20"},
        {&s, "(a)b)"},       {&n, "/Type"},    {&nl, "null"},        {&rf, "3 1 R"},
        {&c, "Tj"},          {&e, "<error>"},  {&eof, "<EOF>"},      {&none, "<none>"},
        {&st, "<stream>"},   {&arr, "[1 2 0 R /X]"},
        {&dict, "<< /A true /B [1 2 0 R /X] >>"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(printed(*k.obj), k.text);
    }
}
