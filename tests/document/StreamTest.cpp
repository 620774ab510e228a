/*
 * Checks the stream classes on short in-memory data: how lines are split, how blocks are read,
 * what a chained stream passes on from its source, and which stream deletes which. TrackedSource
 * reports its own destruction through a flag in the test, and PassThrough supplies the few methods
 * that a chained stream needs before it can be created. The tests that read call reset first. Each
 * test declares its data string before the streams over it, so the bytes outlive them.
 */
#include "document/Stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/MemorySourceStream.h"
#include "foundation/ByteString.h"

namespace {

class TrackedSource : public MemorySourceStream {
public:
    TrackedSource(const std::string& data, bool* deleted)
        : MemorySourceStream(data.data(), 0, static_cast<uint32_t>(data.size()), nullptr),
          deleted(deleted) {}
    ~TrackedSource() override { *deleted = true; }

private:
    // Points at a flag owned by the test. The flag must outlive this object, because the
    // destructor writes through it.
    bool* deleted;
};

// A pass-through chained stream, standing for a decoder (owns its source) or
// an encoder laid over streams others own (does not).
class PassThrough : public ChainedStream {
public:
    PassThrough(Stream* source, bool owns) : ChainedStream(source, owns) {}
    StreamCodecKind kind() override { return StreamCodecKind::Other; }
    void reset() override { source->reset(); }
    int readChar() override { return source->readChar(); }
    int peekChar() override { return source->peekChar(); }
    bool isBinary(bool) override { return source->isBinary(true); }
};

// Gathers lines until readLine returns null. The size includes the terminating zero, so a size of
// 4 yields at most three characters per call.
std::vector<std::string> readLines(const std::string& data, int size) {
    MemorySourceStream s(data.data(), 0, static_cast<uint32_t>(data.size()), nullptr);
    s.reset();
    std::vector<std::string> lines;
    std::vector<char> buffer(static_cast<size_t>(size) + 1, 'X');
    while (s.readLine(buffer.data(), size)) {
        lines.emplace_back(buffer.data());
        // Ends the loop if readLine never reports the end of the data. The 101 lines gathered by
        // then cannot match an expected list, so the test fails rather than hangs.
        if (lines.size() > 100) {
            break;
        }
    }
    return lines;
}

}  // namespace

TEST(Stream, ReadLineTable) {
    struct Case {
        std::string data;
        int size;
        std::vector<std::string> lines;
    };
    // With size 4, "abcdefg" comes out as "abc", "def" and "g", and the newline ends the last
    // piece. In "abc\r\nd" the buffer is full before the line end is reached, so the next call
    // reads CR LF as an empty line. A newline at the very end adds no line.
    const Case cases[] = {
        {"ab\r\ncd", 64, {"ab", "cd"}},
        {"ab\rcd", 64, {"ab", "cd"}},
        {"ab\n\ncd", 64, {"ab", "", "cd"}},
        {"ab\n", 64, {"ab"}},
        {"", 64, {}},
        {"abcdefg\nhi", 4, {"abc", "def", "g", "hi"}},
        {"abc\r\nd", 4, {"abc", "", "d"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readLines(c.data, c.size), c.lines) << c.data;
    }
}

TEST(Stream, ReadLineWithTinyOrNegativeSize) {
    std::string data = "xy";
    MemorySourceStream s(data.data(), 0, 2, nullptr);
    s.reset();
    char buffer[4] = {'Q', 'Q', 'Q', 'Q'};
    // Size 1 has room for the terminator alone, so the call succeeds with an empty string. Sizes
    // of 0 and below return null and leave the buffer untouched, which the 'Q' shows.
    ASSERT_EQ(s.readLine(buffer, 1), buffer);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(s.position(), 0);  // nothing consumed
    buffer[0] = 'Q';
    EXPECT_EQ(s.readLine(buffer, -1), nullptr);
    EXPECT_EQ(s.readLine(buffer, 0), nullptr);
    EXPECT_EQ(buffer[0], 'Q');
    s.seek(0, -1);
    EXPECT_EQ(s.readLine(buffer, 4), nullptr);  // at the end
}

TEST(Stream, DefaultReadBlockAndPostScriptFilter) {
    std::string data = "hello";
    bool deleted = false;
    PassThrough chain(new TrackedSource(data, &deleted), true);
    chain.reset();
    char buffer[8];
    EXPECT_EQ(chain.readBlock(buffer, 0), 0);
    EXPECT_EQ(chain.readBlock(buffer, -3), 0);
    EXPECT_EQ(chain.readBlock(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "hel");
    EXPECT_EQ(chain.position(), 3);
    // Three of the five bytes are gone, so a request for eight gives the two that are left. A
    // short count is how the end of the data shows in a block read.
    EXPECT_EQ(chain.readBlock(buffer, 8), 2);
    EXPECT_EQ(chain.readRawChar(), -1);
    EXPECT_FALSE(chain.isEncoder());

    // The result belongs to the caller. A stream with no filter text of its own answers with an
    // empty string, whereas EmptyStream below answers with null.
    std::unique_ptr<ByteString> text(chain.postScriptFilter(2, "  "));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->length(), 0);
    std::unique_ptr<ByteString> bare(chain.getSource()->postScriptFilter(3, ""));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->length(), 0);

    // Starting values that show whether the call writes anything: a stream that knows nothing
    // about the image must leave both as they were.
    int bits = 7;
    StreamColorLayout layout = StreamColorLayout::Cmyk;
    chain.imageParams(&bits, &layout);
    EXPECT_EQ(bits, 7);
    EXPECT_EQ(layout, StreamColorLayout::Cmyk);
}

TEST(Stream, ChainAnswersFromItsSource) {
    std::string data = "abc";
    PdfObject dict;
    dict.initDict(static_cast<CrossRefTable*>(nullptr));
    // Fetched before the stream takes the object over, since dict is empty afterwards and could no
    // longer give the pointer to compare with.
    PdfDict* d = dict.getDict();
    auto* source = new MemorySourceStream(data.data(), 0, 3, &dict);
    EXPECT_TRUE(dict.isNone());  // taken over by the stream
    PassThrough chain(source, true);
    EXPECT_EQ(chain.dict(), d);
    EXPECT_EQ(chain.sourceStream(), source);
    EXPECT_EQ(chain.undecodedStream(), source);
    EXPECT_EQ(chain.nextStream(), source);
    EXPECT_EQ(source->nextStream(), nullptr);
    EXPECT_TRUE(chain.isBinary(true));
    EXPECT_TRUE(source->isBinary(true));
    EXPECT_FALSE(source->isBinary(false));
    EXPECT_EQ(source->fileName(), nullptr);

    MemorySourceStream noDict(data.data(), 0, 3, nullptr);
    EXPECT_EQ(noDict.dict(), nullptr);
    // Without a dictionary, dict() is null but dictObject() still returns an object, one that
    // holds the null value.
    EXPECT_TRUE(noDict.dictObject()->isNull());
}

TEST(Stream, EmptyStreamReadsEmptyAndOwnsItsSource) {
    std::string data = "data";
    bool deleted = false;
    {
        EmptyStream empty(new TrackedSource(data, &deleted));
        empty.reset();
        EXPECT_EQ(empty.readChar(), -1);
        EXPECT_EQ(empty.peekChar(), -1);
        char buffer[4];
        EXPECT_EQ(empty.readBlock(buffer, 4), 0);
        EXPECT_EQ(empty.postScriptFilter(2, ""), nullptr);
        EXPECT_FALSE(empty.isBinary(true));
        EXPECT_EQ(empty.kind(), StreamCodecKind::Other);
        char line[8];
        EXPECT_EQ(empty.readLine(line, 8), nullptr);
    }
    EXPECT_TRUE(deleted);
}

TEST(Stream, DeletingAChainDeletesItsSourceUnlessNotOwned) {
    std::string data = "data";
    bool deleted = false;
    // Two owning links over the tracked source: deleting the outer one must reach the source
    // through both.
    auto* decoders = new PassThrough(new PassThrough(new TrackedSource(data, &deleted), true), true);
    {
        PassThrough encoder(decoders, false);  // laid over a chain others own
    }
    EXPECT_FALSE(deleted);
    PdfObject holder;
    holder.initStream(decoders);  // the holder's reference deletes the chain
    holder.free();
    EXPECT_TRUE(deleted);
    // Ownership changed after construction: given up, the source outlives
    // the chain; taken on, it goes with it.
    bool kept = false, taken = false;
    // This source is a local variable, so a chain that still owned it at the end of its block
    // would delete memory that never came from new.
    TrackedSource keptSource(data, &kept);
    {
        PassThrough chain(&keptSource, true);
        chain.setOwnsSource(false);
        EXPECT_FALSE(chain.getOwnsSource());
    }
    EXPECT_FALSE(kept);
    {
        PassThrough chain(new TrackedSource(data, &taken), false);
        EXPECT_FALSE(chain.getOwnsSource());
        chain.setOwnsSource(true);
        chain.setOwnsSource(true);  // taken once, deleted once
        EXPECT_TRUE(chain.getOwnsSource());
    }
    EXPECT_TRUE(taken);
}
