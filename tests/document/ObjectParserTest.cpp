/*
 * Feeds short PDF texts held in memory to a PdfObjectParser and checks the objects that come back:
 * references, containers, streams, inline image data, decrypted strings and very long tokens. Most
 * tests build a TextParser and call parseObject repeatedly, so each call goes on where the one
 * before stopped and the order of the calls is part of the check. Stream contents are drained with
 * readAll, while rc4Crypt and hexOf prepare the encrypted input of the decryption tests. The last
 * test compares the memory used by the tokenizer alone with that used by the parser on top of it.
 */
#include "document/PdfObjectParser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/MemorySourceStream.h"
#include "document/PdfTokenizer.h"
#include "document/Stream.h"
#include "document/filters/FlateDecodeFilter.h"
#include "document/security/DecryptingStream.h"
#include "foundation/ByteString.h"
#include "support/ChildMemory.h"
#include "support/PdfBuilder.h"

namespace {

// A parser without a table over a text held for its lifetime.
struct TextParser {
    explicit TextParser(const std::string& t, bool streamsAllowed = true)
        : text(t),
          parser(nullptr,
                 new PdfTokenizer(nullptr, std::make_unique<MemorySourceStream>(text.data(), 0,
                                                                  static_cast<uint32_t>(text.size()),
                                                                  nullptr)),
                 streamsAllowed) {}
    // Must stay declared before parser: members are initialised in declaration order, and the
    // parser's source is built from text.data() and text.size().
    std::string text;
    PdfObjectParser parser;
};

// Takes the length from the string object, so a zero byte inside the string does not cut the
// result short.
std::string bytesOf(const PdfObject& o) {
    return std::string(o.getString()->cString(), static_cast<size_t>(o.getString()->length()));
}

std::string readAll(Stream* s) {
    std::string data;
    s->reset();
    // An int, not a char: the end is a negative value, and a data byte of 255 must not be mistaken
    // for it.
    int c;
    while ((c = s->readChar()) >= 0) {
        data += static_cast<char>(c);
    }
    s->close();
    return data;
}

// RC4 is its own inverse: "decrypting" plain text encrypts it.
std::string rc4Crypt(const std::string& text, const uint8_t* key, int keyLength, int number,
                     int generation) {
    // In PDF encryption the object's number and generation go into the RC4 key, so a test has to
    // give parseObject the same pair it used here.
    DecryptingStream s(new MemorySourceStream(text.data(), 0, static_cast<uint32_t>(text.size()),
                                              nullptr),
                       key, CipherKind::Rc4, keyLength, number, generation);
    return readAll(&s);
}

// Writes the bytes as a PDF hexadecimal string. Encrypted bytes may include parentheses or
// backslashes, which would change the meaning of a string written in parentheses.
std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex = "<";
    // Unsigned, since a negative char would index before the digit table. The high half comes
    // first: byte 0xA7 gives "A7".
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex + ">";
}

TEST(ObjectParserTest, ReferencesNeedTwoIntegersAndR) {
    TextParser t("5 0 R 5 0 7 [1 2 R]");
    PdfObject o;
    t.parser.parseObject(&o);
    ASSERT_TRUE(o.isRef());
    EXPECT_EQ(5, o.getRefNumber());
    EXPECT_EQ(0, o.getRefGeneration());
    // "5 0 7" starts like a reference but has no R. The integers read ahead to find that out must
    // still come out one by one, in order.
    for (int expected : {5, 0, 7}) {
        t.parser.parseObject(&o);
        ASSERT_TRUE(o.isInteger());
        EXPECT_EQ(expected, o.getInteger());
    }
    t.parser.parseObject(&o);
    ASSERT_TRUE(o.isArray());
    // One element, not three: the reference is also put together inside an array.
    ASSERT_EQ(1, o.getArray()->getLength());
    PdfObject e;
    o.getArray()->getRaw(0, &e);
    EXPECT_TRUE(e.isRef());
    t.parser.parseObject(&o);
    EXPECT_TRUE(o.isEndOfFile());
}

// What the content interpreter reads with parseContentObject is what
// parseObject reads: references and the integers that do not make one,
// containers, operators, names and the rest, up to the end.
TEST(ObjectParserTest, ContentObjectsAreWhatParseObjectReads) {
    // Besides ordinary content, the texts hold near misses: stray closing brackets, an R after a
    // single integer, and reals where a reference needs integers ("1.5 2 R", "1 2.5 R").
    const std::string texts[] = {
        "5 0 R 5 0 7 [1 2 R] 1 2 m 3 4 5 R l 6",
        "<< /A 1 /B [2.5 /N (s)] >> /P << /MCID 0 >> BDC EMC ] >> } ) > true null -3 0 R",
        "[(a) -250 (b)] TJ BI /W 1 ID\r\nXY EI Q 0.5 0.25 re h f* 1 2",
        "1.5 2 R 1 2.5 R 1 2 S 7",
    };
    for (const std::string& text : texts) {
        std::vector<std::string> read[2];
        for (int content = 0; content < 2; ++content) {
            TextParser t(text, false);
            // The bound keeps a parser that never reports the end from hanging the test. The end
            // object is recorded before the break, so both lists must also end at the same place.
            for (int i = 0; i < 100; ++i) {
                PdfObject o;
                if (content) {
                    t.parser.parseContentObject(&o);
                } else {
                    t.parser.parseObject(&o);
                }
                char* printed = nullptr;
                size_t size = 0;
                FILE* out = open_memstream(&printed, &size);
                ASSERT_NE(out, nullptr);
                o.print(out);
                // Closing the stream flushes it and sets printed and size; the buffer is not valid
                // before that, and it has to be released with free.
                std::fclose(out);
                // The kind is recorded with the text, so objects of different kinds that happen to
                // print alike still count as different.
                read[content].push_back(std::string(o.kindName()) + ":" + printed);
                std::free(printed);
                if (o.isEndOfFile()) break;
            }
        }
        EXPECT_EQ(read[1], read[0]) << text;
    }
}

// Walks down the first elements of 600 nested brackets. At the limit a further "[" is no longer
// opened as an array but stored as a plain command, so the innermost array begins with that
// command and the count of arrays equals maxDepth.
TEST(ObjectParserTest, ContainersStopNestingAtDepth500) {
    std::string text(600, '[');
    text += std::string(600, ']');
    TextParser t(text);
    PdfObject o;
    t.parser.parseObject(&o);
    int levels = 0;
    PdfObject cur;
    o.copy(&cur);
    while (cur.isArray() && cur.getArray()->getLength() > 0) {
        PdfObject first;
        cur.getArray()->getRaw(0, &first);
        ++levels;
        if (!first.isArray()) {
            EXPECT_TRUE(first.isCommand("["));
            break;
        }
        cur = std::move(first);
    }
    EXPECT_EQ(PdfObjectParser::maxDepth, levels);
}

TEST(ObjectParserTest, SimpleOnlyHandsOutBracketsAsCommands) {
    TextParser t("<< /A [1] >>");
    PdfObject o;
    // A null entry stands for a token that is not a command: here the name A and the integer 1.
    const char* const expectations[] = {"<<", nullptr, "[", nullptr, "]", ">>"};
    for (const char* expected : expectations) {
        t.parser.parseObject(&o, true);
        if (expected) {
            EXPECT_TRUE(o.isCommand(expected)) << expected;
        } else {
            EXPECT_FALSE(o.isCommand());
        }
    }
}

TEST(ObjectParserTest, DictionaryKeysMustBeNames) {
    // The leading 1 is dropped alone, without taking /A as its value; otherwise the pairs after it
    // would shift and A would not be a key.
    TextParser t("<< 1 /A 2 /B (x) >> << /C 3 /D");
    PdfObject o;
    t.parser.parseObject(&o);
    ASSERT_TRUE(o.isDict());
    PdfDict* d = o.getDict();
    ASSERT_EQ(2, d->getLength());
    EXPECT_STREQ("A", d->keyAt(0));
    EXPECT_STREQ("B", d->keyAt(1));

    // Ends after a key: the pairs before it stay, the key is dropped.
    t.parser.parseObject(&o);
    ASSERT_TRUE(o.isDict());
    ASSERT_EQ(1, o.getDict()->getLength());
    EXPECT_STREQ("C", o.getDict()->keyAt(0));
}

TEST(ObjectParserTest, StreamsAreCutOutByLength) {
    // The five bytes are counted from after the line end that follows "stream"; the line end
    // before "endstream" is not part of the data.
    TextParser t("<< /Length 5 >>\nstream\nhello\nendstream\n42");
    PdfObject o;
    t.parser.parseObject(&o);
    ASSERT_TRUE(o.isStream());
    EXPECT_EQ("hello", readAll(o.getStream()));
    PdfObject length;
    o.getStream()->dict()->lookup("Length", &length);
    EXPECT_EQ(5, length.getInteger());
    // The look-ahead went on after "endstream".
    t.parser.parseObject(&o);
    ASSERT_TRUE(o.isInteger());
    EXPECT_EQ(42, o.getInteger());
}

TEST(ObjectParserTest, StreamsAreDecodedThroughTheirFilters) {
    // Length counts coded bytes: ten hex digits and the closing ">" make 11, which decode to the
    // five bytes of "hello".
    TextParser t("<< /Length 11 /Filter /ASCIIHexDecode >>\r\nstream\r\n68656C6C6F>\nendstream");
    PdfObject o;
    t.parser.parseObject(&o);
    ASSERT_TRUE(o.isStream());
    EXPECT_EQ("hello", readAll(o.getStream()));
}

// The whole object becomes an error; the dictionary is not handed out in its place. The value
// 4294967295 is 2^32 - 1, which is -1 when cut to 32 bits.
TEST(ObjectParserTest, BadLengthsFailTheStream) {
    // Real, negative, wrapping to negative, missing, and an unresolvable
    // reference (no table).
    for (const char* dict : {"/Length 5.0", "/Length -1", "/Length 4294967295", "/Size 5",
                             "/Length 9 0 R"}) {
        TextParser t(std::string("<< ") + dict + " >>\nstream\nhello\nendstream 7");
        PdfObject o;
        t.parser.parseObject(&o);
        EXPECT_TRUE(o.isError()) << dict;
    }
}

TEST(ObjectParserTest, MissingEndstreamExtendsTheLengthBy5000) {
    std::string data = "abcdefgh";
    // After "abc" comes "defgh" instead of "endstream", so the length grows to 3 + 5000 = 5003.
    // The 6000 padding bytes keep the source longer than that, and the real "endstream" ends up
    // inside the data.
    TextParser t("<< /Length 3 >>\nstream\n" + data + "\nendstream\n" + std::string(6000, 'x'));
    PdfObject o;
    t.parser.parseObject(&o);
    ASSERT_TRUE(o.isStream());
    std::string read = readAll(o.getStream());
    EXPECT_EQ(5003u, read.size());
    EXPECT_EQ(0u, read.find("abcdefgh\nendstream"));
}

// With streams disallowed the dictionary is returned by itself, and the keyword "stream" follows
// as an ordinary command.
TEST(ObjectParserTest, StreamsAreNotBuiltWhenNotAllowed) {
    TextParser t("<< /Length 5 >>\nstream\nhello\nendstream", false);
    PdfObject o;
    t.parser.parseObject(&o);
    EXPECT_TRUE(o.isDict());
    t.parser.parseObject(&o);
    EXPECT_TRUE(o.isCommand("stream"));
}

TEST(ObjectParserTest, InlineImageDataIsLeftToTheCaller) {
    TextParser t("BI /W 1 ID\r\nXY EI Q");
    PdfObject o;
    t.parser.parseObject(&o);
    EXPECT_TRUE(o.isCommand("BI"));
    t.parser.parseObject(&o);
    EXPECT_TRUE(o.isName("W"));
    t.parser.parseObject(&o);
    EXPECT_TRUE(o.isInteger());
    t.parser.parseObject(&o);
    // The parser must not have read tokens ahead past ID, or the image bytes would already be gone
    // from the stream.
    ASSERT_TRUE(o.isCommand("ID"));
    // Only the CR after ID was skipped: the LF is the first data byte.
    Stream* data = t.parser.tokenizer()->currentStream();
    ASSERT_NE(nullptr, data);
    std::string image;
    // Takes the LF, "X", "Y" and the space, which leaves the stream just before "EI" for the
    // parser to go on from.
    for (int i = 0; i < 4; ++i) {
        image += static_cast<char>(data->readChar());
    }
    EXPECT_EQ("\nXY ", image);
    t.parser.parseObject(&o);
    EXPECT_TRUE(o.isCommand("EI"));
    t.parser.parseObject(&o);
    EXPECT_TRUE(o.isCommand("Q"));
}

// The image data after "ID" is read straight from the current stream also
// where the tokenizer has been taking the decoder's bytes from the run it
// had decoded: the caller gets every data byte, from inside that run and
// past it, and the tokens go on after the data.
TEST(ObjectParserTest, InlineImageDataAfterADecodedRun) {
    for (size_t length : {1u, 300u, 40000u}) {
        std::string data(length, '\0');
        // As 37 is odd, the pattern runs through all 256 byte values before it repeats (11, 48, 85
        // and so on). The longer data therefore holds white space, brackets and zero bytes, and a
        // lost or repeated byte shows up.
        for (size_t i = 0; i < length; ++i) data[i] = static_cast<char>((i * 37 + 11) & 0xff);
        const std::string coded = qvxtest::storedFlate("q BI /W 1 ID " + data + " EI Q");
        PdfObjectParser parser(
            nullptr,
            new PdfTokenizer(nullptr, std::make_unique<FlateDecodeFilter>(
                                          new MemorySourceStream(coded.data(), 0,
                                                                 static_cast<uint32_t>(coded.size()),
                                                                 nullptr),
                                          1, 1, 1, 8)),
            false);
        PdfObject o;
        for (const char* expected : {"q", "BI", "W", "1", "ID"}) {
            parser.parseObject(&o);
            EXPECT_TRUE(o.isCommand(expected) || o.isName(expected) ||
                        (o.isInteger() && o.getInteger() == 1))
                << expected << ", data of " << length;
            o.free();
        }
        Stream* stream = parser.tokenizer()->currentStream();
        ASSERT_NE(nullptr, stream);
        std::string read;
        // Reads exactly length bytes, since the data may itself contain anything that looks like
        // an end mark. The space before "EI" is left for the tokenizer to skip.
        for (size_t i = 0; i < length; ++i) read += static_cast<char>(stream->readChar());
        // Compared inside EXPECT_TRUE, so a mismatch does not print up to 40000 binary bytes.
        EXPECT_TRUE(read == data) << "data of " << length;
        for (const char* expected : {"EI", "Q"}) {
            parser.parseObject(&o);
            EXPECT_TRUE(o.isCommand(expected)) << expected << ", data of " << length;
            o.free();
        }
        EXPECT_TRUE(parser.parseObject(&o)->isEndOfFile());
    }
}

TEST(ObjectParserTest, StringsAreDecryptedAtEveryDepth) {
    const uint8_t key[5] = {1, 2, 3, 4, 5};
    // The parentheses in the second text exist only after decryption; the tokenizer sees hex
    // digits, so they cannot end the string early.
    const std::string secret1 = "top level", secret2 = "in a dictionary (in an array)";
    const std::string text = hexOf(rc4Crypt(secret1, key, 5, 12, 3)) + " [ << /K " +
                             hexOf(rc4Crypt(secret2, key, 5, 12, 3)) + " >> ]";
    TextParser t(text);
    PdfObject o;
    // The key, number 12 and generation 3 match those used for encrypting. The second call needs
    // them again, to reach the string inside the dictionary inside the array.
    t.parser.parseObject(&o, false, key, CipherKind::Rc4, 5, 12, 3, 0);
    ASSERT_TRUE(o.isString());
    EXPECT_EQ(secret1, bytesOf(o));
    t.parser.parseObject(&o, false, key, CipherKind::Rc4, 5, 12, 3, 0);
    ASSERT_TRUE(o.isArray());
    PdfObject d, s;
    o.getArray()->get(0, &d);
    ASSERT_TRUE(d.isDict());
    d.getDict()->lookup("K", &s);
    ASSERT_TRUE(s.isString());
    EXPECT_EQ(secret2, bytesOf(s));
}

TEST(ObjectParserTest, StreamsAreDecryptedBelowTheirFilters) {
    const uint8_t key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    // The hex text is encrypted as a whole, so reading has to decrypt first and undo the hex
    // coding second; the other order would give the filter cipher bytes. RC4 keeps the length, so
    // Length is still 11.
    const std::string encrypted = rc4Crypt("68656C6C6F>", key, 16, 4, 0);
    TextParser t("<< /Length " + std::to_string(encrypted.size()) +
                 " /Filter /AHx >>\nstream\n" + encrypted + "\nendstream");
    PdfObject o;
    t.parser.parseObject(&o, false, key, CipherKind::Rc4, 16, 4, 0, 0);
    ASSERT_TRUE(o.isStream());
    EXPECT_EQ("hello", readAll(o.getStream()));
}

}  // namespace

namespace {

// A long string or name reaches the parser's caller in the memory the
// tokenizer took to read it: the token is handed on, not copied.
TEST(ObjectParserTest, LongTokensAreHandedOnUncopied) {
    const size_t n = size_t{32} << 20;
    // The yardstick: the page faults of filling one buffer of n bytes, 8192 pages if a page has 4
    // KiB. Reading one byte back through a volatile pointer keeps the compiler from removing the
    // buffer.
    const std::optional<long> oneBuffer = qvxtest::childMinorFaults([&] {
        std::vector<char> bytes(n, 'A');
        return static_cast<volatile char*>(bytes.data())[n / 2] == 'A';
    });
    ASSERT_TRUE(oneBuffer.has_value());
    // Checks the full length, so that a token cut short cannot pass as a cheap one.
    const auto whole = [n](const PdfObject& obj) {
        if (obj.isName()) return std::strlen(obj.getName()) == n;
        return obj.isString() && static_cast<size_t>(obj.getString()->length()) == n;
    };
    for (const std::string& input :
         {"(" + std::string(n, 'A') + ") x", "/" + std::string(n, 'N') + " x"}) {
        // Each measurement needs a fresh source that starts at the first byte. Both read the same
        // input, built beforehand, so the cost of reading it cancels out in the difference.
        const auto source = [&input] {
            return std::make_unique<MemorySourceStream>(
                input.data(), 0, static_cast<uint32_t>(input.size()), nullptr);
        };
        const std::optional<long> tokenized = qvxtest::childMinorFaults([&] {
            PdfTokenizer tokenizer(nullptr, source());
            PdfObject token;
            return whole(*tokenizer.nextToken(&token));
        });
        const std::optional<long> parsed = qvxtest::childMinorFaults([&] {
            PdfObjectParser parser(nullptr, new PdfTokenizer(nullptr, source()), true);
            PdfObject obj;
            return whole(*parser.parseObject(&obj));
        });
        ASSERT_TRUE(tokenized.has_value() && parsed.has_value()) << input.substr(0, 1);
        // Copying the token would touch about one more buffer of pages, 8192 in the example above,
        // well over the allowed half of 4096. The margin leaves room for the parser's own small
        // allocations.
        EXPECT_LT(*parsed - *tokenized, *oneBuffer / 2) << input.substr(0, 1);
    }
}

}  // namespace
