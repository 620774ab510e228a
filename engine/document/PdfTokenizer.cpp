#include "document/PdfTokenizer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "foundation/ByteString.h"
#include "foundation/EngineError.h"
#include "foundation/Memory.h"

// clang-format off
const unsigned char lexerCharClass[256] = {
//  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0,  // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10
    1, 0, 0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 0, 0, 0, 2,  // 0x20  sp % ( ) /
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0,  // 0x30  < >
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x40
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 0,  // 0x50  [ ]
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x60
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 0,  // 0x70  { }
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x80
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xF0
};
// clang-format on

namespace {

// What a token's first byte begins: a number (a digit, '-' or '.'), a
// keyword (any other regular byte), or something else (a delimiter).
constexpr unsigned char kKeywordStart = 0;
constexpr unsigned char kNumberStart = 1;
constexpr unsigned char kOtherStart = 2;

struct TokenStartClasses {
    unsigned char classes[256];
    constexpr TokenStartClasses() : classes() {
        for (int c = 0; c < 256; ++c) {
            if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
                classes[c] = kNumberStart;
            } else {
                // White space does not begin a token; the delimiters.
                const bool regular = c != 0 && c != '\t' && c != '\n' && c != '\f' &&
                                     c != '\r' && c != ' ' && c != '%' && c != '(' &&
                                     c != ')' && c != '/' && c != '<' && c != '>' &&
                                     c != '[' && c != ']' && c != '{' && c != '}';
                classes[c] = regular ? kKeywordStart : kOtherStart;
            }
        }
    }
};
constexpr TokenStartClasses tokenStartClasses;

bool isRegular(int c) {
    return c >= 0 && c <= 255 && lexerCharClass[c] == 0;
}

bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

// Value of a hexadecimal digit, or -1.
int hexValue(int c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Gathers the bytes of a string or name token: the first ones in the
// tokenizer's fixed buffer, those of a longer token in a block that doubles
// whenever it fills. A token of n bytes thus costs O(n) byte copies however
// long it is (a ByteString grown by appending would copy itself at every
// mebibyte past the first), and its text is made once, at the end. The
// block grows with memRealloc, which moves a large block by remapping its
// pages rather than copying them, and a name's text is the block itself.
class TokenCollector {
public:
    TokenCollector(char* buffer, int size) : buffer(buffer), size(size) {}

    void add(char c) {
        if (n == size) {
            spill();
        }
        buffer[n++] = c;
    }

    // The collected bytes as a new string.
    std::unique_ptr<ByteString> takeString() {
        if (!longer) {
            return std::make_unique<ByteString>(buffer, n);
        }
        spill();
        return std::make_unique<ByteString>(longer.get(), used);
    }

    // The collected bytes up to the first NUL as a new text of the mem
    // functions (the text of a name).
    char* takeText() {
        if (!longer) {
            const void* nul = std::memchr(buffer, '\0', static_cast<size_t>(n));
            const int count = nul ? static_cast<int>(static_cast<const char*>(nul) - buffer) : n;
            char* text = static_cast<char*>(memAlloc(count + 1));
            std::memcpy(text, buffer, static_cast<size_t>(count));
            text[count] = '\0';
            return text;
        }
        reserve(static_cast<long long>(used) + n + 1);
        spill();
        longer.get()[used] = '\0';
        // The text ends at its first NUL, wherever that is.
        return longer.release();
    }

private:
    void spill() {
        reserve(static_cast<long long>(used) + n);
        std::memcpy(longer.get() + used, buffer, static_cast<size_t>(n));
        used += n;
        n = 0;
    }

    // Room for count bytes in the block.
    void reserve(long long count) {
        // A string's length is a 32-bit count.
        if (count >= INT_MAX) {
            throw MemoryException();
        }
        if (count <= capacity) {
            return;
        }
        long long grown = std::max<long long>(capacity, size);
        while (grown < count) grown *= 2;
        grown = std::min<long long>(grown, INT_MAX);
        // On failure the old block stays the collector's.
        char* moved = static_cast<char*>(memRealloc(longer.get(), static_cast<int>(grown)));
        static_cast<void>(longer.release());
        longer.reset(moved);
        capacity = static_cast<int>(grown);
    }

    char* buffer;
    int size;
    int n = 0;
    MemBlockPtr<char> longer;
    int used = 0;
    int capacity = 0;
};

}  // namespace

PdfTokenizer::PdfTokenizer(CrossRefTable* table, std::unique_ptr<Stream> stream)
    : streams(nullptr), index(0) {
    current.initStream(stream.release());  // the stream is the tokenizer's from here on
    ownedArray.reset(new PdfArray(table));
    streams = ownedArray.get();
    PdfObject element;
    streams->add(current.copy(&element));
    current.getStream()->reset();
    const unsigned char* run;
    streamOffersRuns = current.getStream()->waitingBytes(&run) >= 0;
}

PdfTokenizer::PdfTokenizer(CrossRefTable* table, PdfObject* object) : streams(nullptr), index(0) {
    if (object->isArray()) {
        streams = object->getArray();
    } else {
        ownedArray.reset(new PdfArray(table));
        streams = ownedArray.get();
        if (object->isStream()) {
            PdfObject element;
            streams->add(object->copy(&element));
        }
    }
    openStream();
}

PdfTokenizer::~PdfTokenizer() {
    if (current.isStream()) {
        handBack();
        current.getStream()->close();
    }
    current.free();
}

void PdfTokenizer::openStream() {
    current.free();
    streamOffersRuns = false;
    while (index < streams->getLength()) {
        streams->get(index, &current);
        if (current.isStream()) {
            Stream* stream = current.getStream();
            stream->reset();
            const unsigned char* run;
            streamOffersRuns = stream->waitingBytes(&run) >= 0;
            return;
        }
        current.free();
        ++index;
    }
}

bool PdfTokenizer::takeRun(Stream* stream) {
    if (!streamOffersRuns) {
        return false;
    }
    const unsigned char* run;
    int64_t n = stream->waitingBytes(&run);
    if (n <= 0) {
        return false;
    }
    if (byteAllowance && *byteAllowance < n) {
        n = *byteAllowance;
    }
    runStart = next = counted = run;
    runEnd = run + n;
    return true;
}

void PdfTokenizer::handBack() {
    if (next != runStart) {
        current.getStream()->skipWaiting(static_cast<int>(next - runStart));
        if (byteAllowance) {
            *byteAllowance -= next - counted;
        }
    }
    runStart = next = runEnd = counted = nullptr;
}

int PdfTokenizer::getCharSlow() {
    handBack();
    if (byteAllowance && *byteAllowance <= 0) {
        limitReached = limitReached || current.isStream();
        return -1;
    }
    while (current.isStream()) {
        Stream* stream = current.getStream();
        if (takeRun(stream)) {
            return *next++;
        }
        int c = stream->readChar();
        if (c >= 0) {
            if (byteAllowance) --*byteAllowance;
            return c;
        }
        stream->close();
        current.free();
        ++index;
        openStream();
    }
    return -1;
}

int PdfTokenizer::lookCharSlow() {
    handBack();
    if (byteAllowance && *byteAllowance <= 0) return -1;
    if (!current.isStream()) return -1;
    Stream* stream = current.getStream();
    if (takeRun(stream)) {
        return *next;
    }
    const int c = stream->peekChar();
    // The peek may have decoded or buffered more: those bytes are the run.
    if (c >= 0) {
        takeRun(stream);
    }
    return c;
}

int PdfTokenizer::readChar() {
    const int c = getChar();
    handBack();
    return c;
}

int PdfTokenizer::peekChar() {
    const int c = lookChar();
    handBack();
    return c;
}

void PdfTokenizer::skipLine() {
    for (;;) {
        int c = getChar();
        if (c < 0 || c == '\n') {
            break;
        }
        if (c == '\r') {
            if (lookChar() == '\n') {
                getChar();
            }
            break;
        }
    }
    handBack();
}

PdfObject* PdfTokenizer::readToken(PdfObject* out) {
    tokenTag = tagPlain;
    // White space and comments: the blanks waiting in the run are passed
    // over in place, a comment up to and including its end of line.
    int c;
    for (;;) {
        const unsigned char* p = next;
        while (p < runEnd && lexerCharClass[*p] == 1) ++p;
        if (p < runEnd) {
            // The token's first byte is in the run.
            c = *p;
            next = p + 1;
        } else {
            next = p;
            c = getChar();
            if (c < 0) {
                return out->initEndOfFile();
            }
            if (lexerCharClass[c] == 1) {
                continue;
            }
        }
        if (c != '%') {
            break;
        }
        do {
            c = getChar();
            if (c < 0) {
                return out->initEndOfFile();
            }
        } while (c != '\r' && c != '\n');
    }

    // Numbers and keywords, nearly every token of a page's content, are
    // told apart by one test each rather than through the jump of a switch.
    if (tokenStartClasses.classes[c] == kNumberStart) {
        if (readShortNumber(c, out)) {
            return out;
        }
        return readNumber(c, out);
    }
    if (tokenStartClasses.classes[c] == kKeywordStart) {
        return readKeyword(c, out);
    }
    switch (c) {
        case '(':
            return readLiteralString(out);
        case '/':
            return readName(out);
        case '[':
            tokenTag = tagOpensContainer;
            return out->initCommand("[", 1);
        case ']':
            return out->initCommand("]", 1);
        case '<':
            if (lookChar() == '<') {
                getChar();
                tokenTag = tagOpensContainer;
                return out->initCommand("<<", 2);
            }
            return readHexString(out);
        case '>':
            if (lookChar() == '>') {
                getChar();
                return out->initCommand(">>", 2);
            }
            engineError(ErrorKind::SyntaxError, errorPosition(), "Illegal character '>'");
            return out->initError();
        default:
            // ')', '{' and '}': the delimiters that begin no token.
            engineError(ErrorKind::SyntaxError, errorPosition(), "Illegal character '{0:c}'", c);
            return out->initError();
    }
}

PdfObject* PdfTokenizer::readNumber(int c, PdfObject* out) {
    bool negative = false;
    // The integer accumulator wraps modulo 2^32, as 32-bit integers do.
    uint32_t integer = 0;
    double real = 0;
    if (c == '-') {
        negative = true;
    } else if (c != '.') {
        integer = static_cast<uint32_t>(c - '0');
        real = c - '0';
    }
    if (c != '.') {
        // The digits gather in 64 bits, which wrap modulo 2^64: their value
        // modulo 2^32 is the integer. Up to 15 digits every partial value is
        // below 2^53, so the value is also exactly the real number that
        // summing digit by digit in doubles gives, and no floating-point work
        // is needed per digit; from the 16th digit on the real number is
        // summed digit by digit from there.
        uint64_t digits = integer;
        int count = negative ? 0 : 1;
        bool summing = false;  // real holds the value, summed in doubles
        for (;;) {
            // The digits waiting in the run are taken straight from it, with
            // the value kept in registers; lookChar refills the run at its end.
            const unsigned char* p = next;
            while (p < runEnd && count < 15 && isDigit(*p)) {
                digits = digits * 10u + static_cast<uint64_t>(*p++ - '0');
                ++count;
            }
            next = p;
            c = lookChar();
            if (!isDigit(c)) {
                break;
            }
            getChar();
            const uint64_t before = digits;
            digits = digits * 10u + static_cast<uint64_t>(c - '0');
            if (++count > 15) {
                if (!summing) {
                    real = static_cast<double>(before);
                    summing = true;
                }
                real = real * 10.0 + (c - '0');
            }
        }
        integer = static_cast<uint32_t>(digits);
        if (!summing) {
            real = static_cast<double>(digits);
        }
        if (c != '.') {
            uint32_t v = negative ? 0u - integer : integer;
            tokenTag = tagInteger;
            return out->initInteger(static_cast<int>(v));
        }
        getChar();
    }
    double scale = 0.1;
    for (;;) {
        // As above: the fraction's digits waiting in the run, in registers.
        double sum = real;
        const unsigned char* p = next;
        while (p < runEnd && isDigit(*p)) {
            sum += scale * (*p++ - '0');
            scale *= 0.1;
        }
        next = p;
        real = sum;
        c = lookChar();
        if (c == '-') {
            engineError(ErrorKind::SyntaxWarning, errorPosition(), "Badly formatted number");
            getChar();
            continue;
        }
        if (!isDigit(c)) {
            break;
        }
        getChar();
        real += scale * (c - '0');
        scale *= 0.1;
    }
    return out->initReal(negative ? -real : real);
}

bool PdfTokenizer::readShortNumber(int c, PdfObject* out) {
    // The number read as readNumber reads it, from the bytes waiting in the
    // run alone: with at most 15 digits before a point, no minus after one
    // and its end in the run. Anything else is left to readNumber (nothing
    // has been taken then).
    const unsigned char* p = next;
    const unsigned char* const end = runEnd;
    const bool negative = c == '-';
    uint64_t digits = 0;
    unsigned digit;
    if (c != '.') {
        // At most 15 digits: c (unless it is a minus) and room more.
        const long room = negative ? 15 : 14;
        if (!negative) {
            digits = static_cast<uint64_t>(c - '0');
        }
        const unsigned char* const first = p;
        while (p < end && (digit = static_cast<unsigned>(*p - '0')) <= 9) {
            digits = digits * 10u + digit;
            ++p;
        }
        if (p == end || p - first > room) {
            return false;
        }
        if (*p != '.') {
            const uint32_t integer = static_cast<uint32_t>(digits);
            next = p;
            tokenTag = tagInteger;
            out->initInteger(static_cast<int>(negative ? 0u - integer : integer));
            return true;
        }
        ++p;
    }
    double sum = static_cast<double>(digits);
    double scale = 0.1;
    while (p < end && (digit = static_cast<unsigned>(*p - '0')) <= 9) {
        sum += scale * digit;
        scale *= 0.1;
        ++p;
    }
    if (p == end || *p == '-') {
        return false;
    }
    next = p;
    out->initReal(negative ? -sum : sum);
    return true;
}

PdfObject* PdfTokenizer::readLiteralString(PdfObject* out) {
    TokenCollector collected(tokenBuffer, tokenBufferSize);
    int depth = 1;
    for (;;) {
        int c = getChar();
        if (c < 0) {
            engineError(ErrorKind::SyntaxError, errorPosition(), "Unterminated string");
            break;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 1) {
                break;
            }
            --depth;
        } else if (c == '\\') {
            c = getChar();
            switch (c) {
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case '0': case '1': case '2': case '3':
                case '4': case '5': case '6': case '7': {
                    int v = c - '0';
                    for (int i = 0; i < 2; ++i) {
                        const int digit = lookChar();
                        if (digit < '0' || digit > '7') {
                            break;
                        }
                        getChar();
                        v = v * 8 + (digit - '0');
                    }
                    c = v & 0xff;
                    break;
                }
                case '\n':
                    continue;
                case '\r':
                    if (lookChar() == '\n') {
                        getChar();
                    }
                    continue;
                case -1:
                    engineError(ErrorKind::SyntaxError, errorPosition(), "Unterminated string");
                    return out->initString(collected.takeString());
                default:
                    break;
            }
        }
        collected.add(static_cast<char>(c));
    }
    return out->initString(collected.takeString());
}

PdfObject* PdfTokenizer::readName(PdfObject* out) {
    TokenCollector collected(tokenBuffer, tokenBufferSize);
    while (isRegular(lookChar())) {
        int c = getChar();
        if (c == '#') {
            int high = hexValue(lookChar());
            if (high >= 0) {
                getChar();
                int low = hexValue(getChar());
                if (low >= 0) {
                    c = high * 16 + low;
                } else {
                    engineError(ErrorKind::SyntaxError, errorPosition(),
                                "Illegal digit in hex char in name");
                    c = high * 16;
                }
            }
        }
        collected.add(static_cast<char>(c));
    }
    // The name ends at its first NUL byte, as a C text does.
    return out->initName(collected.takeText());
}

PdfObject* PdfTokenizer::readHexString(PdfObject* out) {
    TokenCollector collected(tokenBuffer, tokenBufferSize);
    int high = -1;  // pending first digit of a pair
    for (;;) {
        int c = getChar();
        if (c == '>') {
            break;
        }
        if (c < 0) {
            engineError(ErrorKind::SyntaxError, errorPosition(), "Unterminated hex string");
            break;
        }
        if (lexerCharClass[c] == 1) {
            continue;
        }
        int digit = hexValue(c);
        if (digit < 0) {
            engineError(ErrorKind::SyntaxError, errorPosition(),
                        "Illegal character <{0:02x}> in hex string", c);
            digit = 0;
        }
        if (high < 0) {
            high = digit;
        } else {
            collected.add(static_cast<char>(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0) {
        collected.add(static_cast<char>(high * 16));
    }
    return out->initString(collected.takeString());
}

PdfObject* PdfTokenizer::readKeyword(int c, PdfObject* out) {
    if (next < runEnd && lexerCharClass[*next] != 0) {
        // A keyword of one byte, as most operators are, ends in the run.
        tokenBuffer[0] = static_cast<char>(c);
        tokenBuffer[1] = '\0';
        return out->initCommand(tokenBuffer, 1);
    }
    int n = 0;
    tokenBuffer[n++] = static_cast<char>(c);
    for (;;) {
        // The bytes waiting in the run are copied straight from it.
        const unsigned char* p = next;
        while (p < runEnd && lexerCharClass[*p] == 0 && n < tokenBufferSize - 1) {
            tokenBuffer[n++] = static_cast<char>(*p++);
        }
        next = p;
        if (!isRegular(lookChar())) {
            break;
        }
        c = getChar();
        if (n == tokenBufferSize - 1) {
            // The 128th byte: dropped, and the keyword ends here.
            engineError(ErrorKind::SyntaxError, errorPosition(), "Command token too long");
            break;
        }
        tokenBuffer[n++] = static_cast<char>(c);
    }
    tokenBuffer[n] = '\0';
    // A keyword holds no NUL (a white-space byte): its text is its n bytes.
    // The short ones (every operator) are copied at a length known here;
    // the keyword values are told by their length first.
    switch (n) {
        case 1:
            return out->initCommand(tokenBuffer, 1);
        case 2:
            if (tokenBuffer[0] == 'I' && tokenBuffer[1] == 'D') tokenTag = tagImageData;
            return out->initCommand(tokenBuffer, 2);
        case 3:
            return out->initCommand(tokenBuffer, 3);
        case 4:
            if (std::memcmp(tokenBuffer, "true", 4) == 0) return out->initBoolean(true);
            if (std::memcmp(tokenBuffer, "null", 4) == 0) return out->initNull();
            break;
        case 5:
            if (std::memcmp(tokenBuffer, "false", 5) == 0) return out->initBoolean(false);
            break;
        default:
            break;
    }
    return out->initCommand(tokenBuffer, n);
}
