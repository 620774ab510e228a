#include "document/PdfTokenizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/FileSourceStream.h"
#include "document/MemorySourceStream.h"
#include "document/filters/FlateDecodeFilter.h"
#include "foundation/ByteString.h"
#include "support/ChildMemory.h"
#include "support/PdfBuilder.h"
#include "support/TestPaths.h"

namespace {

// One token as text: I:12, R:1.53, S:bytes (\xHH for others), N:name,
// C:command, B:1, null, E, EOF.
std::string describe(const PdfObject& t) {
    char text[64];
    switch (t.getKind()) {
        case PdfObjectKind::Integer:
            std::snprintf(text, sizeof(text), "I:%d", t.getInteger());
            return text;
        case PdfObjectKind::Real:
            std::snprintf(text, sizeof(text), "R:%.10g", t.getReal());
            return text;
        case PdfObjectKind::String: {
            std::string s = "S:";
            for (int i = 0; i < t.getString()->length(); ++i) {
                unsigned char c = static_cast<unsigned char>(t.getString()->byteAt(i));
                if (c >= 0x20 && c < 0x7f && c != '\\') {
                    s.push_back(static_cast<char>(c));
                } else {
                    std::snprintf(text, sizeof(text), "\\x%02x", c);
                    s += text;
                }
            }
            return s;
        }
        case PdfObjectKind::Name:
            return std::string("N:") + t.getName();
        case PdfObjectKind::Command:
            return std::string("C:") + t.getCommand();
        case PdfObjectKind::Boolean:
            return t.getBoolean() ? "B:1" : "B:0";
        case PdfObjectKind::Null:
            return "null";
        case PdfObjectKind::Error:
            return "E";
        case PdfObjectKind::EndOfFile:
            return "EOF";
        default:
            return std::string("?") + t.kindName();
    }
}

// Every token up to and including EndOfFile, joined by blanks.
std::string tokenize(PdfTokenizer& tokenizer) {
    std::string all;
    PdfObject token;
    for (int i = 0; i < 1000; ++i) {
        tokenizer.nextToken(&token);
        if (!all.empty()) {
            all += ' ';
        }
        all += describe(token);
        if (token.isEndOfFile()) {
            break;
        }
    }
    return all;
}

std::string tokenize(const std::string& input) {
    PdfTokenizer tokenizer(
        nullptr, std::make_unique<MemorySourceStream>(input.data(), 0, static_cast<uint32_t>(input.size()), nullptr));
    return tokenize(tokenizer);
}

PdfObject* memoryStream(PdfObject* out, const std::string& data) {
    return out->initStream(
        new MemorySourceStream(data.data(), 0, static_cast<uint32_t>(data.size()), nullptr));
}

}  // namespace

TEST(PdfTokenizer, TokenTable) {
    const std::string a200(200, 'a');
    const std::string longString(300, 'x');
    const std::string longName(200, 'n');
    struct Case {
        std::string input;
        std::string tokens;
    };
    const Case cases[] = {
        // Numbers.
        {"-", "I:0 EOF"},
        {".", "R:0 EOF"},
        {"-.5", "R:-0.5 EOF"},
        {"5.", "R:5 EOF"},
        {"--5", "I:0 I:-5 EOF"},
        {"4294967296", "I:0 EOF"},
        {"2147483648", "I:-2147483648 EOF"},
        {"-2147483648 99999999999", "I:-2147483648 I:1215752191 EOF"},
        {"4294967296.0", "R:4294967296 EOF"},
        {"1.5-3", "R:1.53 EOF"},
        {"+5", "C:+5 EOF"},
        {"12abc", "I:12 C:abc EOF"},
        {"1.2.3", "R:1.2 R:0.3 EOF"},
        {"007 -0", "I:7 I:0 EOF"},
        // Literal strings.
        {"(a(b)c)", "S:a(b)c EOF"},
        {"(\\101)", "S:A EOF"},
        {"(\\777)", "S:\\xff EOF"},
        {"(\\0612)", "S:12 EOF"},
        {"(\\7x\\18)", "S:\\x07x\\x018 EOF"},
        {"(ab\\\ncd)", "S:abcd EOF"},
        {"(ab\\\r\ncd)", "S:abcd EOF"},
        {"(ab\\\rcd)", "S:abcd EOF"},
        {"(\\n\\r\\t\\b\\f\\\\\\(\\)\\q)", "S:\\x0a\\x0d\\x09\\x08\\x0c\\x5c()q EOF"},
        {"(a\nb)", "S:a\\x0ab EOF"},
        {"()", "S: EOF"},
        {"(abc", "S:abc EOF"},
        {"(abc\\", "S:abc EOF"},
        {"(" + longString + ")", "S:" + longString + " EOF"},
        // Names.
        {"/A#42", "N:AB EOF"},
        {"/#4G", "N:@ EOF"},
        {"/#G", "N:#G EOF"},
        {"/a#00b", "N:a EOF"},
        {"/", "N: EOF"},
        {"/ x", "N: C:x EOF"},
        {"/a/b", "N:a N:b EOF"},
        {"/" + longName, "N:" + longName + " EOF"},
        // Hexadecimal strings.
        {"<41 4\n2>", "S:AB EOF"},
        {"<4>", "S:@ EOF"},
        {"<4x>", "S:@ EOF"},
        {"<>", "S: EOF"},
        {"<414", "S:A@ EOF"},
        // Delimiters and keywords.
        {"<<>>", "C:<< C:>> EOF"},
        {">a", "E C:a EOF"},
        {")", "E EOF"},
        {"{}", "E E EOF"},
        {"[1]", "C:[ I:1 C:] EOF"},
        // Keywords of 7 bytes are kept inside the token, longer ones apart.
        {"trailer abcdefgh startxref q", "C:trailer C:abcdefgh C:startxref C:q EOF"},
        {"true false null truex", "B:1 B:0 null C:truex EOF"},
        {"1 0 obj<</A 1 0 R>>endobj", "I:1 I:0 C:obj C:<< N:A I:1 I:0 C:R C:>> C:endobj EOF"},
        {a200, "C:" + a200.substr(0, 127) + " C:" + a200.substr(0, 72) + " EOF"},
        // White space and comments.
        {"", "EOF"},
        {" \t\r\n\f", "EOF"},
        {std::string("1\0002", 3), "I:1 I:2 EOF"},
        {"% comment (\n5", "I:5 EOF"},
        {"%c\r6%", "I:6 EOF"},
        {"7%c", "I:7 EOF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tokenize(c.input), c.tokens) << "input: " << c.input;
    }
}

// Long numbers keep their values to the last bit: the integer wraps modulo
// 2^32 however many digits it has, and the real value is the one summing the
// digits one by one in doubles gives (which, past 15 digits, rounds at
// every step: 0x1.52d02c7e14af8p+76 where the nearest double to
// 99999999999999999999999 is 0x1.52d02c7e14af6p+76).
TEST(PdfTokenizer, LongNumbersKeepTheirValues) {
    struct Case {
        const char* input;
        int integer;
        double real;  // used when the token is no integer
    };
    const Case cases[] = {
        {"123456789012345678901", 792095797, 0},
        {"-123456789012345678901", -792095797, 0},
        {"18446744073709551617", 1, 0},
        {"999999999999999.5", 0, 0x1.c6bf52633fffcp+49},
        {"99999999999999999999999.5", 0, 0x1.52d02c7e14af8p+76},
        {"-31415926535897932384626.0", 0, -0x1.a9c3e3fbebf30p+74},
        {"0.1234567890123456789", 0, 0x1.f9add3746f65fp-4},
    };
    for (const Case& c : cases) {
        const std::string input = c.input;
        PdfTokenizer tokenizer(nullptr, std::make_unique<MemorySourceStream>(
                                            input.data(), 0, static_cast<uint32_t>(input.size()),
                                            nullptr));
        PdfObject token;
        tokenizer.nextToken(&token);
        if (input.find('.') == std::string::npos) {
            ASSERT_TRUE(token.isInteger()) << input;
            EXPECT_EQ(token.getInteger(), c.integer) << input;
        } else {
            ASSERT_TRUE(token.isReal()) << input;
            EXPECT_EQ(token.getReal(), c.real) << input;
        }
    }
}

namespace {

// A stand-in for a decoder: it makes its bytes chunk bytes at a time, taking
// them from a memory window only when readChar or peekChar finds none
// waiting, so that its position (that of the window, as a decoder's is that
// of its source) tells when each chunk was made. With offerRuns it offers
// the waiting bytes as runs; without, the tokenizer reads it byte by byte.
class ChunkStream : public ChainedStream {
public:
    ChunkStream(const std::string& data, int chunk, bool offerRuns)
        : ChainedStream(new MemorySourceStream(data.data(), 0, static_cast<uint32_t>(data.size()),
                                               nullptr)),
          chunk(chunk),
          offerRuns(offerRuns) {}

    StreamCodecKind kind() override { return StreamCodecKind::Other; }
    void reset() override {
        source->reset();
        at = made = 0;
    }
    int readChar() override {
        const int c = peekChar();
        if (c >= 0) ++at;
        return c;
    }
    int peekChar() override {
        if (at == made) {
            made = source->readBlock(bytes, chunk);
            at = 0;
        }
        return at < made ? static_cast<unsigned char>(bytes[at]) : -1;
    }
    int waitingBytes(const unsigned char** data) override {
        *data = reinterpret_cast<const unsigned char*>(bytes + at);
        return offerRuns ? made - at : -1;
    }
    void skipWaiting(int n) override { at += n; }
    bool isBinary(bool = true) override { return false; }

private:
    char bytes[8] = {};
    int chunk;
    bool offerRuns;
    int at = 0;
    int made = 0;
};

// The parts as a contents array of ChunkStreams.
PdfObject* chunkArray(PdfObject* out, const std::vector<std::string>& parts, int chunk,
                      bool offerRuns) {
    out->initArray(nullptr);
    for (const std::string& part : parts) {
        PdfObject element;
        out->getArray()->add(element.initStream(new ChunkStream(part, chunk, offerRuns)));
    }
    return out;
}

std::string tokenizeChunks(const std::vector<std::string>& parts, int chunk, bool offerRuns) {
    PdfObject contents;
    PdfTokenizer tokenizer(nullptr, chunkArray(&contents, parts, chunk, offerRuns));
    return tokenize(tokenizer);
}

// The tokens of the parts read as ChunkStreams, each followed by the
// position the tokenizer reports after it.
std::string tokensAndPositions(const std::vector<std::string>& parts, int chunk, bool offerRuns) {
    PdfObject contents;
    PdfTokenizer tokenizer(nullptr, chunkArray(&contents, parts, chunk, offerRuns));
    std::string all;
    PdfObject token;
    for (int i = 0; i < 1000; ++i) {
        tokenizer.nextToken(&token);
        all += describe(token) + "@" + std::to_string(tokenizer.position()) + " ";
        if (token.isEndOfFile()) break;
    }
    return all;
}

}  // namespace

// A contents array reads as one input: strings and comments go on into the
// next stream, numbers, names and keywords end at a boundary, and the
// escape, octal digits, "#" code or hex digit a string or name has begun
// is read on where its reading crosses (a peek does not), whether the
// streams offer their bytes as runs (of any size) or not.
TEST(PdfTokenizer, ArrayOfStreamsReadsAsOneInput) {
    struct Case {
        std::vector<std::string> parts;
        std::string tokens;
    };
    const Case cases[] = {
        {{"1", "2"}, "I:1 I:2 EOF"},
        {{"abc", "def"}, "C:abc C:def EOF"},
        {{"(ab", "cd)"}, "S:abcd EOF"},
        {{"% comment", " still\n7"}, "I:7 EOF"},
        {{"", "", "x"}, "C:x EOF"},
        {{}, "EOF"},
        {{"12", "34"}, "I:12 I:34 EOF"},
        {{"1.", "5"}, "R:1 I:5 EOF"},
        {{"-", "5"}, "I:0 I:5 EOF"},
        {{"/Na", "me"}, "N:Na C:me EOF"},
        {{"/A#4", "1"}, "N:AA EOF"},
        {{"/A#", "41"}, "N:A# I:41 EOF"},
        {{"tr", "ue"}, "C:tr C:ue EOF"},
        {{"(a\\", "n)"}, "S:a\\x0a EOF"},
        {{"(a\\1", "2)"}, "S:a\\x012 EOF"},
        {{"(a\\\r", "\nb)"}, "S:a\\x0ab EOF"},
        {{"<4", "1>"}, "S:A EOF"},
        {{"<", "<>>"}, "S:\\x00 E EOF"},
        {{"%x\r", "\n4"}, "I:4 EOF"},
    };
    for (const Case& c : cases) {
        PdfObject contents;
        contents.initArray(nullptr);
        for (const std::string& part : c.parts) {
            PdfObject element;
            contents.getArray()->add(memoryStream(&element, part));
        }
        PdfTokenizer tokenizer(nullptr, &contents);
        EXPECT_EQ(tokenize(tokenizer), c.tokens);
        PdfObject token;
        EXPECT_TRUE(tokenizer.nextToken(&token)->isEndOfFile());  // and again
        EXPECT_EQ(tokenizer.readChar(), -1);
        EXPECT_EQ(tokenizer.currentStream(), nullptr);
        EXPECT_EQ(tokenizer.position(), -1);
        for (int chunk : {1, 2, 8}) {
            for (bool runs : {false, true}) {
                EXPECT_EQ(tokenizeChunks(c.parts, chunk, runs), c.tokens)
                    << "chunk " << chunk << (runs ? ", runs" : "");
            }
        }
    }
}

TEST(PdfTokenizer, PeekStopsAtTheEndOfTheCurrentStream) {
    const std::string first = "a";
    const std::string second = "b\r\nc";
    PdfObject contents;
    contents.initArray(nullptr);
    PdfObject element;
    contents.getArray()->add(memoryStream(&element, first));
    contents.getArray()->add(element.initInteger(5));  // not a stream: passed over
    contents.getArray()->add(memoryStream(&element, second));
    PdfTokenizer tokenizer(nullptr, &contents);
    EXPECT_EQ(tokenizer.readChar(), 'a');
    EXPECT_EQ(tokenizer.peekChar(), -1);
    EXPECT_EQ(tokenizer.readChar(), 'b');
    tokenizer.skipLine();
    EXPECT_EQ(tokenizer.readChar(), 'c');
    EXPECT_EQ(tokenizer.readChar(), -1);
}

TEST(PdfTokenizer, StreamObjectIsCopiedAndReleased) {
    std::string data = "1 2";
    PdfObject stream;
    memoryStream(&stream, data);
    {
        PdfTokenizer tokenizer(nullptr, &stream);
        EXPECT_EQ(stream.getStream()->getRefCount(), 3);  // ours, the array, current
        EXPECT_EQ(tokenize(tokenizer), "I:1 I:2 EOF");
    }
    EXPECT_EQ(stream.getStream()->getRefCount(), 1);
    PdfObject other;
    other.initInteger(3);
    PdfTokenizer nothing(nullptr, &other);
    EXPECT_EQ(tokenize(nothing), "EOF");
}

TEST(PdfTokenizer, ArbitraryBytesEndInEndOfFile) {
    // Hostile input: every buffer tokenizes to its end, each token consuming
    // at least one byte.
    uint32_t seed = 12345;
    const char syntax[] = "()<>[]{}/%#\\\r\n .-+0123456789aeflnrstu";
    for (int round = 0; round < 300; ++round) {
        std::string data(1 + round * 3, '\0');
        for (char& c : data) {
            seed = seed * 1103515245u + 12345u;
            unsigned r = seed >> 16;
            c = (round % 2) ? static_cast<char>(r & 0xff) : syntax[r % (sizeof(syntax) - 1)];
        }
        PdfTokenizer tokenizer(nullptr, std::make_unique<MemorySourceStream>(data.data(), 0,
                                                               static_cast<uint32_t>(data.size()),
                                                               nullptr));
        PdfObject token;
        size_t count = 0;
        while (!tokenizer.nextToken(&token)->isEndOfFile()) {
            ASSERT_LE(++count, data.size()) << round;
        }
    }
}

TEST(PdfTokenizer, SkipLineAndPosition) {
    std::string data = "stream\r\nABC\rdef\n";
    PdfTokenizer tokenizer(
        nullptr, std::make_unique<MemorySourceStream>(data.data(), 0, static_cast<uint32_t>(data.size()), nullptr));
    PdfObject token;
    EXPECT_TRUE(tokenizer.nextToken(&token)->isCommand("stream"));
    tokenizer.skipLine();
    EXPECT_EQ(tokenizer.position(), 8);
    EXPECT_EQ(tokenizer.readChar(), 'A');
    tokenizer.skipLine();
    EXPECT_EQ(tokenizer.readChar(), 'd');
    tokenizer.seek(1);
    EXPECT_TRUE(tokenizer.nextToken(&token)->isCommand("tream"));
    EXPECT_TRUE(PdfTokenizer::isWhiteSpace(0));
    EXPECT_TRUE(PdfTokenizer::isWhiteSpace('\f'));
    EXPECT_FALSE(PdfTokenizer::isWhiteSpace(0x0b));
    EXPECT_FALSE(PdfTokenizer::isWhiteSpace(-1));
    EXPECT_FALSE(PdfTokenizer::isWhiteSpace(256 + ' '));
}

// Real files made uncompressed by qpdf: the tokenizer runs over the whole
// file without an error token and finds one "obj" per object qpdf lists.
// Stream data is passed over by scanning for "endstream", since it may be
// binary. At each stream, a sub-stream of the file is read in the middle of
// the tokenizer's pass: it gives the file's bytes of that range, and the
// tokenizer then carries on unchanged.
TEST(PdfTokenizer, UncompressedCorpusFiles) {
    if (!qvxtest::haveTool("qpdf")) {
        QVX_SKIP_OR_FAIL() << "qpdf not installed";
    }
    const char* names[] = {
        "001-trivial_minimal-document.pdf",
        "003-pdflatex-image_pdflatex-image.pdf",
        "007-imagemagick-images_imagemagick-images.pdf",
        "008-reportlab-inline-image_inline-image.pdf",
        "012-libreoffice-form_libreoffice-form.pdf",
        "022-pdfkit_pdfkit.pdf",
        "024-annotations_annotated_pdf.pdf",
    };
    QVX_REQUIRE_REFERENCE(std::filesystem::exists(qvxtest::corpusDir() + "/pypdf/" + names[0]),
                          "the shared corpus");
    qvxtest::TempDir dir;
    for (const char* name : names) {
        std::string input = qvxtest::corpusDir() + "/pypdf/" + name;
        std::string qdf = dir.file(name);
        qvxtest::CommandResult made = qvxtest::runCommand(
            {"qpdf", "--qdf", "--object-streams=disable", input, qdf});
        ASSERT_TRUE(made.exitCode == 0 || made.exitCode == 3) << name;
        qvxtest::CommandResult xref = qvxtest::runCommand({"qpdf", "--show-xref", qdf});
        ASSERT_EQ(xref.exitCode, 0) << name;
        int expected = 0;
        for (size_t at = 0; (at = xref.output.find("uncompressed", at)) != std::string::npos; ++at) {
            ++expected;
        }
        ASSERT_GT(expected, 0) << name;

        const std::string content = qvxtest::readFile(qdf);
        FILE* file = std::fopen(qdf.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        int objects = 0;
        int errors = 0;
        bool ended = false;
        {
            PdfTokenizer tokenizer(nullptr, std::make_unique<FileSourceStream>(file, 0, false, 0, nullptr));
            PdfObject token;
            for (int i = 0; i < 10000000; ++i) {
                tokenizer.nextToken(&token);
                if (token.isEndOfFile()) {
                    ended = true;
                    break;
                }
                if (token.isError()) {
                    ++errors;
                } else if (token.isCommand("obj")) {
                    ++objects;
                } else if (token.isCommand("stream")) {
                    tokenizer.skipLine();
                    uint32_t start = static_cast<uint32_t>(tokenizer.position());
                    const std::unique_ptr<Stream> sub =
                        tokenizer.currentStream()->sourceStream()->subStream(start, true, 100,
                                                                              nullptr);
                    sub->reset();
                    char bytes[128];
                    int got = sub->readBlock(bytes, 128);
                    sub->close();
                    EXPECT_EQ(std::string(bytes, static_cast<size_t>(got)),
                              content.substr(start, 100));
                    std::string window;
                    for (int c; (c = tokenizer.readChar()) >= 0;) {
                        window.push_back(static_cast<char>(c));
                        if (window.size() > 9) {
                            window.erase(0, 1);
                        }
                        if (window == "endstream") {
                            break;
                        }
                    }
                }
            }
        }
        std::fclose(file);
        EXPECT_TRUE(ended) << name;
        EXPECT_EQ(errors, 0) << name;
        EXPECT_EQ(objects, expected) << name;
    }
}

// A long string or name is gathered in linear work: reading one of n bytes
// touches a few times n bytes of fresh memory, as filling one buffer of n
// bytes does, not a copy of all the bytes so far at every mebibyte (about
// n * n / 2 MiB bytes: 16 times more at 32 MiB).
TEST(PdfTokenizer, LongTokensAreGatheredInLinearWork) {
    const size_t n = size_t{32} << 20;
    const std::optional<long> oneBuffer = qvxtest::childMinorFaults([&] {
        std::vector<char> bytes(n, 'A');
        return static_cast<volatile char*>(bytes.data())[n / 2] == 'A';
    });
    ASSERT_TRUE(oneBuffer.has_value());
    struct Case {
        const char* kind;
        std::string input;
    };
    const Case cases[] = {
        {"literal string", "(" + std::string(n, 'A') + ")"},
        {"hex string", "<" + std::string(2 * n, 'a') + ">"},
        {"name", "/" + std::string(n, 'N') + " "},
    };
    for (const Case& c : cases) {
        const std::optional<long> faults = qvxtest::childMinorFaults([&] {
            PdfTokenizer tokenizer(nullptr, std::make_unique<MemorySourceStream>(
                                                c.input.data(), 0,
                                                static_cast<uint32_t>(c.input.size()), nullptr));
            PdfObject token;
            tokenizer.nextToken(&token);
            if (token.isName()) return std::strlen(token.getName()) == n;
            return token.isString() && static_cast<size_t>(token.getString()->length()) == n;
        });
        ASSERT_TRUE(faults.has_value()) << c.kind << ": the token was not read whole";
        EXPECT_LT(*faults, 6 * *oneBuffer) << c.kind;
    }
}


// Reading a stream's bytes from the runs it offers gives the tokens, and the
// positions after them, of reading it byte by byte: the stream is never made
// to produce bytes sooner. Every split point of each text into two streams,
// with chunks of several sizes.
TEST(PdfTokenizer, RunsReadAsBytesDo) {
    const std::string texts[] = {
        "0.5 0 0 RG 10 20 m 30.25 -40 l S q 1 0 0 1 5 5 cm /F1 12 Tf (a\\(b\\)\\101\\\r\nc) Tj Q",
        "<</A [1 2.5 -.5 (x) <4142>] /B#20c true>> %c\r\n null false 1.2.3 --4 ) } > /#4G",
        "BT [(ab) -20 <00 41 4x>] TJ ET 4294967296 abcdefghijklmnopqrstuvwxyz0123456789xyz",
    };
    for (const std::string& text : texts) {
        for (size_t split = 0; split <= text.size(); ++split) {
            const std::vector<std::string> parts = {text.substr(0, split), text.substr(split)};
            for (int chunk : {1, 3, 7}) {
                EXPECT_EQ(tokensAndPositions(parts, chunk, true),
                          tokensAndPositions(parts, chunk, false))
                    << "split at " << split << ", chunk " << chunk << ": " << text;
            }
        }
    }
}

// A Flate stream, with and without PNG row prediction, offers its decoded
// bytes as runs (the inflate window's, the predictor's row): the tokens are
// those of the plain text, across the window's wrap and every row's end.
TEST(PdfTokenizer, DecodedRunsGiveThePlainTokens) {
    std::string text;
    for (int i = 0; i < 4000; ++i) text += std::to_string(i * 7) + "." + std::to_string(i % 10) + " m ";
    text.resize(text.size() / 8 * 8);
    std::string rows;  // rows of 8 bytes, each after its PNG filter byte 0 (none)
    for (size_t at = 0; at < text.size(); at += 8) rows += '\0' + text.substr(at, 8);
    const auto allTokens = [](std::unique_ptr<Stream> stream) {
        PdfTokenizer tokenizer(nullptr, std::move(stream));
        std::string all;
        PdfObject token;
        do {
            tokenizer.nextToken(&token);
            all += describe(token) + " ";
        } while (!token.isEndOfFile());
        return all;
    };
    const auto window = [](const std::string& bytes) {
        return new MemorySourceStream(bytes.data(), 0, static_cast<uint32_t>(bytes.size()), nullptr);
    };
    const std::string plain = allTokens(std::unique_ptr<Stream>(window(text)));
    struct Case {
        const char* name;
        std::string coded;
        int predictor;
    };
    const Case cases[] = {
        {"inflate window", qvxtest::storedFlate(text), 1},
        {"predictor rows", qvxtest::storedFlate(rows), 12},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(allTokens(std::make_unique<FlateDecodeFilter>(window(c.coded), c.predictor, 8,
                                                                  1, 8)) == plain)
            << c.name;
    }
}

// The byte allowance ends the input after exactly its count of bytes, also
// inside a token or a run, and is counted down by every byte read; reading
// stops at the limit, not at the end of the data, when bytes remain (or the
// last stream has not yet been found to end).
TEST(PdfTokenizer, ByteAllowanceEndsTheInputExactly) {
    struct Case {
        std::vector<std::string> parts;
        int64_t allowance;
        std::string tokens;
        int64_t left;
        bool stopped;
    };
    const Case cases[] = {
        {{"123 456"}, 5, "I:123 I:4 EOF", 0, true},
        {{"123 456"}, 7, "I:123 I:456 EOF", 0, true},
        {{"123 456"}, 8, "I:123 I:456 EOF", 1, false},
        {{"(abc) x"}, 3, "S:ab EOF", 0, true},
        {{"/Name x"}, 4, "N:Nam EOF", 0, true},
        {{"12", "34"}, 3, "I:12 I:3 EOF", 0, true},
        {{"1 2"}, 0, "EOF", 0, true},
        {{"1 2"}, 100, "I:1 I:2 EOF", 97, false},
    };
    for (const Case& c : cases) {
        for (int chunk : {1, 2, 8}) {
            for (bool runs : {false, true}) {
                PdfObject contents;
                PdfTokenizer tokenizer(nullptr, chunkArray(&contents, c.parts, chunk, runs));
                int64_t allowance = c.allowance;
                tokenizer.limitBytes(&allowance);
                EXPECT_EQ(tokenize(tokenizer), c.tokens) << c.parts[0] << " " << c.allowance;
                EXPECT_EQ(allowance, c.left) << c.parts[0] << " " << c.allowance;
                EXPECT_EQ(tokenizer.stoppedAtLimit(), c.stopped) << c.parts[0] << " " << c.allowance;
            }
        }
    }
}

// Tokenizers sharing one allowance (a page's content and the forms it runs)
// each count every byte they have read by the time their call returns.
TEST(PdfTokenizer, SharedAllowanceIsCountedAtEveryCall) {
    const std::string outer = "10 20 m 30 40 l";
    const std::string inner = "/Form Do 1 0 0 RG";
    for (bool runs : {false, true}) {
        PdfObject a, b;
        a.initStream(new ChunkStream(outer, 8, runs));
        b.initStream(new ChunkStream(inner, 8, runs));
        PdfTokenizer first(nullptr, &a);
        PdfTokenizer second(nullptr, &b);
        int64_t allowance = 16;
        first.limitBytes(&allowance);
        second.limitBytes(&allowance);
        PdfObject token;
        EXPECT_TRUE(first.nextToken(&token)->isInteger());  // "10" and its blank looked at
        EXPECT_EQ(allowance, 14);
        EXPECT_TRUE(second.nextToken(&token)->isName("Form"));  // "/Form"
        EXPECT_EQ(allowance, 9);
        EXPECT_EQ(first.readChar(), ' ');
        EXPECT_EQ(allowance, 8);
        EXPECT_TRUE(second.nextToken(&token)->isCommand("Do"));  // " Do"
        EXPECT_EQ(allowance, 5);
        EXPECT_EQ(first.nextToken(&token)->getInteger(), 20);
        EXPECT_TRUE(first.nextToken(&token)->isCommand("m"));  // " m"
        EXPECT_EQ(allowance, 1);
        EXPECT_TRUE(first.nextToken(&token)->isEndOfFile());  // the blank after "m"
        EXPECT_EQ(allowance, 0);
        EXPECT_TRUE(first.stoppedAtLimit());
        EXPECT_TRUE(second.nextToken(&token)->isEndOfFile());
        EXPECT_TRUE(second.stoppedAtLimit());
    }
}

namespace {

// The tokens of the parts read as ChunkStreams sharing one allowance, reals
// to the bit; after each command (where the content interpreter hands a held
// run back, or only counts it for an operator that builds the path, before
// the operator runs) the allowance left.
std::string tokensAndAllowance(const std::vector<std::string>& parts, int chunk, bool offerRuns,
                               bool hold, bool countAtPathOperators = false) {
    PdfObject contents;
    PdfTokenizer tokenizer(nullptr, chunkArray(&contents, parts, chunk, offerRuns));
    int64_t allowance = 1000;
    tokenizer.limitBytes(&allowance);
    tokenizer.holdRunBetweenTokens(hold);
    std::string all;
    PdfObject token;
    char text[64];
    for (int i = 0; i < 1000; ++i) {
        tokenizer.nextToken(&token);
        if (token.isReal()) {
            std::snprintf(text, sizeof text, "R:%a", token.getReal());
            all += text;
        } else {
            all += describe(token);
        }
        if (token.isCommand() || token.isEndOfFile()) {
            if (countAtPathOperators && (token.isCommand("m") || token.isCommand("l"))) {
                tokenizer.countRun();
            } else {
                tokenizer.releaseRun();
            }
            all += "@" + std::to_string(allowance);
        }
        all += ' ';
        if (token.isEndOfFile()) break;
    }
    return all;
}

}  // namespace

// Numbers and keywords read straight from a run, blanks passed over in it,
// and runs held from token to token (handed back or only counted at a
// command) give what reading byte by byte gives: the same values to the bit
// (malformed numbers, digit runs of 15 digits and past them, wrapped
// integers, a minus inside the fraction), the same other tokens, and the
// same allowance at every command, wherever a token is cut by the end of a
// run or of a stream.
TEST(PdfTokenizer, FastNumbersAndHeldRunsReadAsBytesDo) {
    using namespace std::string_literals;
    const std::string texts[] = {
        "--5 1.2.3 . -. - 0 -0 .5 5. 1.-5 12-3 4294967296 -2147483649 x",
        "123456789012345678901 999999999999999.5 1234567890123456.75 0.1234567890123456789 m",
        "-.000000000000000000000000001 000000000000000000000001.5 99999999999999999999999.5 l",
        "408.4 18.1 m 408.8 19.0 l 1 0 0 1 350.29 27.78 cm /M#20x Do (a\\101) Tj <41 4> S",
        "123456789012345 1234567890123456 -123456789012345 -1234567890123456 "
        "123456789012345.5 -123456789012345.25 .5-5 7.25-1-2 3.-",
        "1 %c\r2 %\n3\0\t\f 4 l%x\r\n5 m % end"s,
        "2 true false null 1234567 12345678 " + std::string(130, 'k') + " re 0 h",
    };
    for (const std::string& text : texts) {
        for (size_t split = 0; split <= text.size(); ++split) {
            const std::vector<std::string> parts = {text.substr(0, split), text.substr(split)};
            for (int chunk : {1, 2, 5, 8}) {
                const std::string bytes = tokensAndAllowance(parts, chunk, false, false);
                EXPECT_EQ(tokensAndAllowance(parts, chunk, true, false), bytes)
                    << "runs, split at " << split << ", chunk " << chunk << ": " << text;
                EXPECT_EQ(tokensAndAllowance(parts, chunk, true, true), bytes)
                    << "held runs, split at " << split << ", chunk " << chunk << ": " << text;
                EXPECT_EQ(tokensAndAllowance(parts, chunk, true, true, true), bytes)
                    << "counted runs, split at " << split << ", chunk " << chunk << ": " << text;
            }
        }
    }
}

// A held run is handed back before the stream is asked anything else: the
// position, the current stream and a byte read stand where the tokens end.
TEST(PdfTokenizer, HeldRunIsHandedBackBeforeTheStreamIsAsked) {
    const std::vector<std::string> parts = {"10 20 m ID xyz"};
    PdfObject contents;
    PdfTokenizer tokenizer(nullptr, chunkArray(&contents, parts, 8, true));
    int64_t allowance = 100;
    tokenizer.limitBytes(&allowance);
    tokenizer.holdRunBetweenTokens(true);
    PdfObject token;
    EXPECT_EQ(tokenizer.nextToken(&token)->getInteger(), 10);
    EXPECT_EQ(tokenizer.nextToken(&token)->getInteger(), 20);
    EXPECT_GT(allowance, 95);  // the bytes of the held run not yet counted
    tokenizer.position();
    EXPECT_EQ(allowance, 95);  // "10 20", the blank after it only looked at
    EXPECT_TRUE(tokenizer.nextToken(&token)->isCommand("m"));
    EXPECT_TRUE(tokenizer.nextToken(&token)->isCommand("ID"));
    Stream* stream = tokenizer.currentStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(allowance, 90);
    EXPECT_EQ(stream->readChar(), ' ');
    EXPECT_EQ(stream->readChar(), 'x');
}
