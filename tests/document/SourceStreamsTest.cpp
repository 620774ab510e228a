#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "document/FileSourceStream.h"
#include "document/MemorySourceStream.h"
#include "document/NestedSourceStream.h"
#include "support/TestPaths.h"

namespace {

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    }
    return s;
}

std::string readAll(Stream* s) {
    std::string out;
    for (int c; (c = s->readChar()) >= 0;) {
        out.push_back(static_cast<char>(c));
    }
    return out;
}

class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        data = pattern(1000);
        qvxtest::writeFile(dir.file("data.bin"), data);
        file = std::fopen(dir.file("data.bin").c_str(), "rb");
        ASSERT_NE(file, nullptr);
    }
    void TearDown() override {
        if (file) {
            std::fclose(file);
        }
    }

    qvxtest::TempDir dir;
    std::string data;
    FILE* file = nullptr;
};

}  // namespace

TEST_F(FileStreamTest, LimitedWindowsNeverReadPastTheirEnd) {
    FileSourceStream whole(file, 0, false, 0, nullptr);
    std::unique_ptr<Stream> empty = whole.subStream(100, true, 0, nullptr);
    empty->reset();
    EXPECT_EQ(empty->peekChar(), -1);
    EXPECT_EQ(empty->readChar(), -1);
    empty->close();
    empty.reset();

    std::unique_ptr<Stream> window = whole.subStream(0, true, 300, nullptr);
    EXPECT_EQ(window->kind(), StreamCodecKind::File);
    window->reset();
    EXPECT_EQ(readAll(window.get()), data.substr(0, 300));
    // Two refills (256 + 44 bytes) took the file to offset 300 and no further.
    EXPECT_EQ(std::ftell(file), 300);
    EXPECT_EQ(window->position(), 300);
    window->close();
    window.reset();

    std::unique_ptr<Stream> block = whole.subStream(650, true, 300, nullptr);
    block->reset();
    std::string got(400, '\0');
    EXPECT_EQ(block->readBlock(&got[0], 400), 300);
    EXPECT_EQ(got.substr(0, 300), data.substr(650, 300));
    block.reset();  // deleting closes the pass
    EXPECT_EQ(std::ftell(file), 0);

    // Unlimited from an offset: to the end of the file.
    std::unique_ptr<Stream> tail = whole.subStream(990, false, 0, nullptr);
    tail->reset();
    EXPECT_EQ(readAll(tail.get()), data.substr(990));
    tail.reset();
}

TEST_F(FileStreamTest, SeekFromTheEnd) {
    FileSourceStream s(file, 0, false, 0, nullptr);
    s.reset();
    s.seek(5000, -1);  // beyond the start of the file: offset 0
    EXPECT_EQ(s.position(), 0);
    EXPECT_EQ(s.readChar(), static_cast<unsigned char>(data[0]));
    s.seek(0, -1);
    EXPECT_EQ(s.position(), 1000);
    EXPECT_EQ(s.readChar(), -1);
    s.seek(10, -1);
    EXPECT_EQ(s.position(), 990);
    EXPECT_EQ(readAll(&s), data.substr(990));
    s.seek(500, 0);
    EXPECT_EQ(s.position(), 500);
    EXPECT_EQ(s.readChar(), static_cast<unsigned char>(data[500]));
    s.close();
}

TEST_F(FileStreamTest, ResetAndCloseRestoreTheFilePosition) {
    std::fseek(file, 123, SEEK_SET);
    FileSourceStream s(file, 400, true, 50, nullptr);
    EXPECT_EQ(s.startOffset(), 400u);
    s.reset();
    EXPECT_EQ(readAll(&s), data.substr(400, 50));
    s.close();
    EXPECT_EQ(std::ftell(file), 123);
    s.close();  // no pass pending: nothing moves
    EXPECT_EQ(std::ftell(file), 123);

    s.moveStart(-100);
    EXPECT_EQ(s.startOffset(), 300u);
    s.reset();
    EXPECT_EQ(readAll(&s), data.substr(300, 50));
}

TEST_F(FileStreamTest, NestedPassesLeaveTheOuterStreamUnchanged) {
    // Inner passes at several points of the outer pass (inside a buffer, at
    // a buffer boundary, late in the file), two levels deep.
    for (size_t breakAt : {1u, 100u, 256u, 257u, 700u}) {
        FileSourceStream outer(file, 0, false, 0, nullptr);
        outer.reset();
        std::string got;
        for (size_t i = 0; i < breakAt; ++i) {
            got.push_back(static_cast<char>(outer.readChar()));
        }
        std::unique_ptr<Stream> inner = outer.subStream(600, true, 333, nullptr);
        inner->reset();
        std::string innerGot;
        for (int i = 0; i < 100; ++i) {
            innerGot.push_back(static_cast<char>(inner->readChar()));
        }
        std::unique_ptr<Stream> deeper = outer.subStream(10, true, 20, nullptr);
        deeper->reset();
        EXPECT_EQ(readAll(deeper.get()), data.substr(10, 20));
        deeper->close();
        deeper.reset();
        innerGot += readAll(inner.get());
        inner->close();
        inner.reset();
        EXPECT_EQ(innerGot, data.substr(600, 333));
        got += readAll(&outer);
        EXPECT_EQ(got, data) << breakAt;
        outer.close();
    }
}

namespace {

// A file over bytes in memory that counts the reads and seeks asked of it
// (each a call into the system for a file on disk).
struct CountedFile {
    std::string bytes;
    off64_t at = 0;
    int reads = 0;
    int seeks = 0;
};

FILE* openCounted(CountedFile* counted) {
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buf, size_t size) -> ssize_t {
        auto* f = static_cast<CountedFile*>(cookie);
        ++f->reads;
        const size_t n = std::min(size, f->bytes.size() - std::min(f->bytes.size(), size_t(f->at)));
        std::memcpy(buf, f->bytes.data() + f->at, n);
        f->at += off64_t(n);
        return ssize_t(n);
    };
    io.seek = [](void* cookie, off64_t* offset, int whence) -> int {
        auto* f = static_cast<CountedFile*>(cookie);
        ++f->seeks;
        const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->at : off64_t(f->bytes.size());
        f->at = base + *offset;
        *offset = f->at;
        return 0;
    };
    return fopencookie(counted, "rb", io);
}

}  // namespace

// A window the buffer holds whole (a pattern's cell run at every tile) is
// read again from the buffer: the file is neither read nor moved, and its
// position stays where another pass left it. A larger window goes back to
// the file at every pass, and a seek inside a pass read from the buffer
// still leaves the file where it was once the pass is closed.
TEST(FileSourceStreamHeld, ASmallWindowIsReadAgainWithoutTheFile) {
    CountedFile counted;
    counted.bytes = pattern(1000);
    FILE* file = openCounted(&counted);
    ASSERT_NE(file, nullptr);
    std::fseek(file, 37, SEEK_SET);
    {
        FileSourceStream small(file, 100, true, 200, nullptr);
        small.reset();
        EXPECT_EQ(readAll(&small), counted.bytes.substr(100, 200));
        small.close();
        const int reads = counted.reads, seeks = counted.seeks;
        for (int pass = 0; pass < 5; ++pass) {
            small.reset();
            EXPECT_EQ(small.position(), 100);
            EXPECT_EQ(readAll(&small), counted.bytes.substr(100, 200));
            small.close();
        }
        EXPECT_EQ(counted.reads, reads);
        EXPECT_EQ(counted.seeks, seeks);
        EXPECT_EQ(std::ftell(file), 37);

        // A seek inside a pass from the buffer moves the file, and the
        // close takes it back.
        small.reset();
        small.seek(250, 0);
        EXPECT_EQ(small.readChar(), static_cast<unsigned char>(counted.bytes[250]));
        small.close();
        EXPECT_EQ(std::ftell(file), 37);
        small.reset();
        EXPECT_EQ(readAll(&small), counted.bytes.substr(100, 200));
        small.close();
    }
    {
        FileSourceStream large(file, 100, true, 600, nullptr);
        for (int pass = 0; pass < 3; ++pass) {
            const int reads = counted.reads;
            large.reset();
            EXPECT_EQ(readAll(&large), counted.bytes.substr(100, 600));
            large.close();
            EXPECT_GT(counted.reads, reads);
            EXPECT_EQ(std::ftell(file), 37);
        }
    }
    std::fclose(file);
}

TEST(MemorySourceStream, WindowsSeeksAndPositions) {
    std::string data = "0123456789";
    MemorySourceStream parent(data.data(), 2, 6, nullptr);  // "234567"
    EXPECT_EQ(parent.kind(), StreamCodecKind::Other);
    parent.reset();
    EXPECT_EQ(parent.position(), 2);  // counted from the buffer's beginning
    EXPECT_EQ(readAll(&parent), "234567");

    struct SubCase {
        uint32_t start;
        bool limited;
        uint32_t length;
        std::string expected;
    };
    const SubCase subs[] = {
        {3, true, 2, "34"},     {3, true, 100, "34567"}, {3, false, 0, "34567"},
        {8, true, 5, ""},       {9, true, 1, ""},        {4000000000u, true, 5, ""},
        {4, true, 4294967295u, "4567"},
    };
    for (const SubCase& c : subs) {
        std::unique_ptr<Stream> sub = parent.subStream(c.start, c.limited, c.length, nullptr);
        sub->reset();
        EXPECT_EQ(readAll(sub.get()), c.expected) << c.start;
        sub.reset();
    }

    struct SeekCase {
        uint32_t pos;
        int direction;
        int position;
    };
    const SeekCase seeks[] = {
        {0, 0, 2}, {5, 0, 5}, {9, 0, 8}, {0, -1, 8}, {1, -1, 7}, {100, -1, 2}, {4294967295u, 0, 8},
    };
    for (const SeekCase& c : seeks) {
        parent.seek(c.pos, c.direction);
        EXPECT_EQ(parent.position(), c.position) << c.pos << " " << c.direction;
    }

    parent.seek(3, 0);
    char buffer[10];
    EXPECT_EQ(parent.readBlock(buffer, 0), 0);
    EXPECT_EQ(parent.readBlock(buffer, 10), 5);
    EXPECT_EQ(std::string(buffer, 5), "34567");
}

TEST(MemorySourceStream, MoveStart) {
    std::string data = "0123456789";
    MemorySourceStream s(data.data(), 2, 6, nullptr);
    s.moveStart(2);
    EXPECT_EQ(s.startOffset(), 4u);
    EXPECT_EQ(readAll(&s), "4567");
    s.moveStart(50);  // past the end: empty, never outside the window
    s.reset();
    EXPECT_EQ(s.readChar(), -1);
    MemorySourceStream t(data.data(), 2, 6, nullptr);
    t.moveStart(-2);
    EXPECT_EQ(readAll(&t), "01234567");
}

TEST(NestedSourceStream, LimitsAndDelegation) {
    std::string data = "abcdefghij";
    MemorySourceStream source(data.data(), 0, 10, nullptr);
    source.reset();
    {
        NestedSourceStream zero(&source, nullptr, true, 0);
        EXPECT_EQ(zero.peekChar(), -1);
        EXPECT_EQ(zero.readChar(), -1);
        EXPECT_EQ(source.position(), 0);  // the source was not touched
        EXPECT_EQ(zero.subStream(0, false, 0, nullptr), nullptr);
        EXPECT_EQ(zero.startOffset(), 0u);
        EXPECT_EQ(zero.kind(), StreamCodecKind::Other);
    }
    {
        NestedSourceStream limited(&source, nullptr, true, 5);
        limited.reset();  // does nothing: reads on from where the source stands
        char buffer[8];
        EXPECT_EQ(limited.readBlock(buffer, 3), 3);
        EXPECT_EQ(limited.readBlock(buffer + 3, 8), 2);
        EXPECT_EQ(limited.readBlock(buffer, 8), 0);
        EXPECT_EQ(std::string(buffer, 5), "abcde");
        EXPECT_EQ(limited.readChar(), -1);
        EXPECT_EQ(limited.position(), 5);
        limited.close();
    }
    // The source lives on (never deleted by the nested stream).
    NestedSourceStream rest(&source, nullptr, false, 0);
    EXPECT_EQ(rest.peekChar(), 'f');
    EXPECT_EQ(readAll(&rest), "fghij");
}
