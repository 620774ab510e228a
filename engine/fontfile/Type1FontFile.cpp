#include "fontfile/Type1FontFile.h"

#include "fontfile/EexecWriter.h"
#include "fontfile/FontFileTables.h"
#include "fontfile/PostScriptName.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

const int lineBufferSize = 256;
const int maxHeaderSteps = 100;
const int maxEncodingLines = 300;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

const char* skipBlanks(const char* p) {
    while (isBlank(*p)) ++p;
    return p;
}

// Splits off the next token of a NUL-terminated text in place: skips leading
// delimiters, ends the token at the next delimiter (overwritten with NUL) and
// moves the cursor past it. Null when no token is left.
char* nextToken(char** cursor, const char* delims) {
    char* p = *cursor;
    if (!p) return nullptr;
    p += std::strspn(p, delims);
    if (!*p) {
        *cursor = p;
        return nullptr;
    }
    char* tokenEnd = p + std::strcspn(p, delims);
    if (*tokenEnd) {
        *tokenEnd = '\0';
        *cursor = tokenEnd + 1;
    } else {
        *cursor = tokenEnd;
    }
    return p;
}

MemBlockPtr<char> copyBytes(const char* p, size_t n) {
    MemBlockPtr<char> s(static_cast<char*>(memAlloc(static_cast<int>(n) + 1)));
    std::memcpy(s.get(), p, n);
    s.get()[n] = '\0';
    return s;
}

}  // namespace

std::unique_ptr<Type1FontFile> Type1FontFile::make(const unsigned char* fileData, int fileLength) {
    return std::make_unique<Type1FontFile>(fileData, fileLength, 0);
}

Type1FontFile::Type1FontFile(const unsigned char* fileData, int fileLength, int ownsData)
    : FontFileBase(fileData, fileLength, ownsData), encoding(nullptr), parsed(false), binaryStart(-1), clearTextLength(-1) {
    stripPfbSegments();
}

Type1FontFile::~Type1FontFile() = default;

const char* Type1FontFile::getName() {
    if (!parsed) parse();
    return name.get();
}

const char* const* Type1FontFile::getEncoding() {
    if (!parsed) parse();
    return encoding;
}

// PFB: a series of segments, each 0x80, a type (1 text, 2 binary, 3 end of
// file) and a little-endian 32-bit length. The text and binary segments are
// joined as they stand, without their headers; where the first binary
// segment starts is kept, since the segments, not the text, tell where the
// encrypted part begins (its first bytes may look like white space or
// hexadecimal digits, and the clear text need not end in a line end).
void Type1FontFile::stripPfbSegments() {
    if (length < 1 || bytes[0] != 0x80) return;
    MemBlockPtr<unsigned char> block(static_cast<unsigned char*>(memAlloc(length)));
    int q = 0;
    int written = 0;
    while (q < length && bytes[q] == 0x80) {
        int ok = 1;
        int type = byteAt(q + 1, &ok);
        if (!ok || (type != 1 && type != 2)) break;
        unsigned int segLen = uint32LEAt(q + 2, &ok);
        if (!ok) break;
        // A segment cut short (its length counts bytes the data lacks)
        // keeps what there is: a program whose copy lost its last bytes, or
        // whose header was written wrong, still reads when its glyphs are
        // there.
        const bool cut = segLen > static_cast<unsigned int>(length - (q + 6));
        if (cut) segLen = static_cast<unsigned int>(length - (q + 6));
        if (type == 2 && binaryStart < 0 && written > 0) binaryStart = written;
        std::memcpy(block.get() + written, bytes + q + 6, segLen);
        written += static_cast<int>(segLen);
        q += 6 + static_cast<int>(segLen);
        if (cut) break;
    }
    bytes = block.get();
    ownedBytes = std::move(block);
    length = written;
}

bool Type1FontFile::startsWith(const unsigned char* p, const char* text) const {
    size_t n = std::strlen(text);
    size_t avail = static_cast<size_t>(bytes + length - p);
    return n <= avail && std::memcmp(p, text, n) == 0;
}

const unsigned char* Type1FontFile::nextLine(const unsigned char* p) const {
    const unsigned char* end = bytes + length;
    while (p < end && *p != '\r' && *p != '\n') ++p;
    if (p < end && *p == '\r') ++p;
    if (p < end && *p == '\n') ++p;
    return p < end ? p : nullptr;
}

void Type1FontFile::parse() {
    const unsigned char* end = bytes + length;
    const unsigned char* line = bytes;
    char buf[lineBufferSize];
    for (int step = 0; step < maxHeaderSteps && line && !(name && encoding); ++step) {
        if (!name && startsWith(line, "/FontName")) {
            // Copy the line (at most 255 bytes, not past its end of line).
            int n = 0;
            while (n < lineBufferSize - 1 && line + n < end && line[n] != '\r' && line[n] != '\n') {
                buf[n] = static_cast<char>(line[n]);
                ++n;
            }
            buf[n] = '\0';
            char* slash = std::strchr(buf + 9, '/');
            if (slash) {
                char* cursor = slash + 1;
                char* token = nextToken(&cursor, " \t\n\r");
                if (token) name.reset(copyCString(token));
            }
            line = nextLine(line);
        } else if (!encoding && startsWith(line, "/Encoding StandardEncoding def")) {
            encoding = fontFileStandardEncoding;
        } else if (!encoding && startsWith(line, "/Encoding 256 array")) {
            encodingNames.resize(256);
            ownedEncoding.reset(static_cast<const char**>(memAllocArray(256, sizeof(char*))));
            const char** table = ownedEncoding.get();
            for (int i = 0; i < 256; ++i) table[i] = nullptr;
            encoding = table;
            line = readEncodingEntries(line, table);
        } else {
            line = nextLine(line);
        }
    }
    parsed = true;
}

const unsigned char* Type1FontFile::readEncodingEntries(const unsigned char* line,
                                                        const char** table) {
    const unsigned char* cur = nextLine(line);
    char buf[lineBufferSize];
    for (int i = 0; i < maxEncodingLines && cur; ++i) {
        const unsigned char* next = nextLine(cur);
        if (!next) break;  // the last line is never read as an entry
        size_t n = static_cast<size_t>(next - cur);
        if (n > static_cast<size_t>(lineBufferSize - 1)) n = lineBufferSize - 1;
        std::memcpy(buf, cur, n);
        buf[n] = '\0';
        char* p = const_cast<char*>(skipBlanks(buf));

        if (std::strncmp(p, "dup", 3) == 0) {
            // dup <code> /<name> put [dup ...]; code decimal or 8#octal.
            const char* s = p;
            for (;;) {
                s = skipBlanks(s + 3);
                int base;
                if (s[0] == '8' && s[1] == '#') {
                    base = 8;
                    s += 2;
                } else if (*s >= '0' && *s <= '9') {
                    base = 10;
                } else {
                    break;
                }
                int code = 0;
                while (*s >= '0' && *s <= '9' && *s - '0' < base) {
                    if (code <= 255) code = code * base + (*s - '0');  // stays above 255 once there
                    ++s;
                }
                s = skipBlanks(s);
                if (*s != '/') break;
                ++s;
                const char* nameStart = s;
                while (*s && !isBlank(*s)) ++s;
                if (code <= 255) {
                    MemBlockPtr<char>& entry = encodingNames[static_cast<size_t>(code)];
                    entry = copyBytes(nameStart, static_cast<size_t>(s - nameStart));
                    table[code] = entry.get();
                }
                s = skipBlanks(s);
                if (std::strncmp(s, "put", 3) != 0) break;
                s = skipBlanks(s + 3);
                if (std::strncmp(s, "dup", 3) != 0) break;
            }
        } else {
            char* cursor = p;
            nextToken(&cursor, " \t");
            char* second = nextToken(&cursor, " \t\n\r");
            if (second && std::strcmp(second, "def") == 0) break;  // "readonly def"
        }
        cur = next;
    }
    return cur;
}

namespace {

bool isHexDigitByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int hexDigitByteValue(unsigned char c) {
    if (c <= '9') return c - '0';
    if (c >= 'a') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool isPsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0;
}

// Where an encrypted part starts and how its form is told.
enum class EexecStart {
    // After "eexec" in a program of one piece, as an interpreter reads it:
    // white space is stepped over and four hexadecimal digits tell
    // hexadecimal text.
    AfterEexec,
    // At a start the font stream's clear-text length gives: four
    // hexadecimal digits tell hexadecimal text, anything else (white space
    // included) is binary cipher.
    AtClearTextLength,
    // The binary segment of a PFB program: binary from its first byte.
    BinarySegment,
};

// The eexec-encrypted bytes from p on, decrypted (key 55665, the four
// leading random bytes dropped); hexadecimal text is read as its bytes.
std::string decryptEexec(const unsigned char* p, const unsigned char* end, EexecStart start) {
    if (start == EexecStart::AfterEexec) {
        while (p < end && isPsSpace(*p)) ++p;
    }
    bool hex = start != EexecStart::BinarySegment && end - p >= 4;
    for (int i = 0; i < 4 && hex; ++i) hex = isHexDigitByte(p[i]);
    // Each cipher byte is decrypted as it is read, straight into the
    // plaintext: the section may be megabytes long.
    std::string plain;
    uint16_t r = 55665;
    size_t index = 0;
    const auto decrypt = [&](unsigned char c) {
        const char byte = static_cast<char>(c ^ (r >> 8));
        r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
        if (index++ >= 4) plain += byte;
    };
    if (hex) {
        plain.reserve(static_cast<size_t>(end - p) / 2);
        int high = -1;
        for (; p < end; ++p) {
            if (isPsSpace(*p)) continue;
            if (!isHexDigitByte(*p)) break;
            if (high < 0) {
                high = hexDigitByteValue(*p);
            } else {
                decrypt(static_cast<unsigned char>(high * 16 + hexDigitByteValue(*p)));
                high = -1;
            }
        }
    } else {
        plain.reserve(static_cast<size_t>(end - p));
        for (; p < end; ++p) decrypt(*p);
    }
    return plain;
}

// The names of the CharStrings entries of a decrypted private part, in
// the order FreeType numbers the glyphs: the order of the dictionary, with
// ".notdef" swapped into place 0. Empty when it holds no readable entries.
std::vector<std::string> charStringNames(const std::string& text) {
    std::vector<std::string> names;
    size_t pos = text.find("/CharStrings");
    if (pos == std::string::npos) return names;
    pos = text.find("begin", pos);
    if (pos == std::string::npos) return names;
    pos += 5;
    const size_t n = text.size();
    auto skipSpace = [&] {
        while (pos < n && isPsSpace(static_cast<unsigned char>(text[pos]))) ++pos;
    };
    auto token = [&] {
        skipSpace();
        const size_t from = pos;
        while (pos < n && !isPsSpace(static_cast<unsigned char>(text[pos])) && text[pos] != '/') ++pos;
        return text.substr(from, pos - from);
    };
    // Entries "/name length RD <length bytes> ND" up to "end".
    while (names.size() < 65536) {
        skipSpace();
        if (pos >= n || text[pos] != '/') break;
        ++pos;
        std::string name = token();
        const std::string count = token();
        if (name.empty() || count.empty() || count.size() > 9 ||
            count.find_first_not_of("0123456789") != std::string::npos) {
            break;
        }
        const size_t bytesCount = std::stoul(count);
        token();  // RD or -|
        ++pos;    // the one blank before the binary data
        if (bytesCount > n || pos > n - bytesCount) break;
        pos += bytesCount;
        if (token() == "noaccess") token();  // ND, |- or "noaccess def"
        names.push_back(std::move(name));
    }
    for (size_t i = 1; i < names.size(); ++i) {
        if (names[i] == ".notdef") {
            std::swap(names[0], names[i]);
            break;
        }
    }
    return names;
}

bool isPsDelimiter(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

// The tokens of PostScript text, as far as the program readers need them:
// strings, hexadecimal and base-85 strings and comments are stepped over
// (and must be closed), procedure braces and array brackets are told
// apart, and a byte that no program text holds outside a string (a
// control character other than white space, or, unless the scanner is told
// that the text may hold them in names, one above 0x7e) ends the scan as
// damage. Decrypted with the wrong key or from the wrong place, a private
// part soon shows such bytes; the clear text may name the font in Latin-1.
class ProgramScanner {
public:
    enum class Kind {
        End,
        Damaged,
        Name,
        LiteralName,
        Integer,
        OpenBrace,
        CloseBrace,
        OpenBracket,
        CloseBracket,
        Other
    };

    ProgramScanner(const unsigned char* start, const unsigned char* end, bool highBytesInNames = false)
        : p(start), end(end), highBytesInNames(highBytesInNames) {}

    // The next token; its text (names and numbers) in text().
    Kind next() {
        token.clear();
        for (;;) {
            while (p < end && isPsSpace(*p)) ++p;
            if (p >= end) return Kind::End;
            if (*p != '%') break;
            while (p < end && *p != '\r' && *p != '\n') ++p;
        }
        const unsigned char c = *p;
        if (!isTextByte(c)) return Kind::Damaged;
        switch (c) {
        case '(': return skipString() ? Kind::Other : Kind::Damaged;
        case ')':
        case '>': return twoChars(">>") ? Kind::Other : Kind::Damaged;
        case '<':
            if (twoChars("<<")) return Kind::Other;
            return skipHexOrBase85() ? Kind::Other : Kind::Damaged;
        case '[': ++p; return Kind::OpenBracket;
        case ']': ++p; return Kind::CloseBracket;
        case '{': ++p; return Kind::OpenBrace;
        case '}': ++p; return Kind::CloseBrace;
        case '/':
            ++p;
            if (p < end && *p == '/') ++p;  // an immediately evaluated name
            readRegular();
            return Kind::LiteralName;
        default:
            break;
        }
        readRegular();
        if (token.empty()) return Kind::Damaged;  // a lone byte no token can start with
        return isInteger() ? Kind::Integer : Kind::Name;
    }

    const std::string& text() const { return token; }
    const unsigned char* position() const { return p; }
    void skipTo(const unsigned char* at) { p = at; }

private:
    bool twoChars(const char* pair) {
        if (end - p >= 2 && p[0] == pair[0] && p[1] == pair[1]) {
            p += 2;
            return true;
        }
        return false;
    }

    bool isTextByte(unsigned char c) const {
        return (c >= 0x20 && c <= 0x7e) || (c >= 0x80 && highBytesInNames);
    }

    void readRegular() {
        while (p < end && !isPsSpace(*p) && !isPsDelimiter(*p)) {
            if (!isTextByte(*p)) return;  // left for the next token to report
            token += static_cast<char>(*p++);
        }
    }

    bool isInteger() const {
        size_t i = token[0] == '+' || token[0] == '-' ? 1 : 0;
        if (i >= token.size() || token.size() > 9 + i) return false;
        for (; i < token.size(); ++i) {
            if (token[i] < '0' || token[i] > '9') return false;
        }
        return true;
    }

    // A string literal: balanced parentheses, backslash escapes.
    bool skipString() {
        int depth = 0;
        while (p < end) {
            const unsigned char c = *p++;
            if (c == '\\') {
                if (p < end) ++p;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                return true;
            }
        }
        return false;
    }

    bool skipHexOrBase85() {
        ++p;
        if (p < end && *p == '~') {
            for (++p; p + 1 < end; ++p) {
                if (p[0] == '~' && p[1] == '>') {
                    p += 2;
                    return true;
                }
            }
            return false;
        }
        for (; p < end; ++p) {
            if (*p == '>') {
                ++p;
                return true;
            }
            if (!isHexDigitByte(*p) && !isPsSpace(*p)) return false;
        }
        return false;
    }

    const unsigned char* p;
    const unsigned char* end;
    bool highBytesInNames;
    std::string token;
};

// The most numbers a value of the program is read with; the longest the
// rebuilt program uses (BlueValues) has 14.
constexpr size_t maxValueNumbers = 32;

// Numbers of the program's values beyond this size are not taken.
constexpr double maxValueMagnitude = 1e7;

// The most Subrs and CharStrings entries a rebuilt program holds: far more
// than any real font has, and the most elements an array or dictionary may
// have in a PostScript interpreter (implementation limits of the
// PostScript Language Reference, appendix B).
constexpr long maxSubrIndex = 65534;
constexpr size_t maxGlyphs = 65535;

// A value of the program as read after its key: one number, numbers in
// brackets or braces, or a boolean.
struct ProgramValue {
    std::vector<double> numbers;
    bool array = false;
    bool boolean = false;
    bool flag = false;
};

// A PostScript number token (an integer or a real, without radix), finite
// and of a size the values can sensibly have.
bool readNumber(const std::string& text, double* value) {
    const char* first = text.c_str();
    const char* last = first + text.size();
    if (first < last && *first == '+') ++first;
    const std::from_chars_result r = std::from_chars(first, last, *value, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == last && std::isfinite(*value) &&
           std::fabs(*value) <= maxValueMagnitude;
}

// The value at the scanner's position, read on a copy of the scanner so
// that the caller's reading goes on from where it was.
bool readValue(ProgramScanner scan, ProgramValue* value) {
    *value = ProgramValue();
    ProgramScanner::Kind kind = scan.next();
    if (kind == ProgramScanner::Kind::Integer || kind == ProgramScanner::Kind::Name) {
        if (scan.text() == "true" || scan.text() == "false") {
            value->boolean = true;
            value->flag = scan.text() == "true";
            return true;
        }
        double v = 0;
        if (!readNumber(scan.text(), &v)) return false;
        value->numbers.push_back(v);
        return true;
    }
    ProgramScanner::Kind closing;
    if (kind == ProgramScanner::Kind::OpenBracket) {
        closing = ProgramScanner::Kind::CloseBracket;
    } else if (kind == ProgramScanner::Kind::OpenBrace) {
        closing = ProgramScanner::Kind::CloseBrace;
    } else {
        return false;
    }
    for (;;) {
        kind = scan.next();
        if (kind == closing) {
            value->array = true;
            return true;
        }
        double v = 0;
        if ((kind != ProgramScanner::Kind::Integer && kind != ProgramScanner::Kind::Name) ||
            !readNumber(scan.text(), &v) || value->numbers.size() >= maxValueNumbers) {
            return false;
        }
        value->numbers.push_back(v);
    }
}

// The bytes of one Subrs or CharStrings entry in the decrypted private part.
struct ProgramEntry {
    long index;        // Subrs: the entry's index
    std::string name;  // CharStrings: the glyph name
    size_t offset;
    size_t length;
};

// What a reading of a whole program finds: the values of the clear text
// and of the private part that were asked for (the last definition of
// each, at the outer level), and the entries of the first Subrs array and
// the first CharStrings dictionary that hold any, in the order of the
// program. A program may define more of either (some choose between them
// at run time); an interpreter that does not run them, as the glyph
// rasterizer does not, takes the first.
struct ProgramContents {
    std::map<std::string, ProgramValue> fontValues;
    std::map<std::string, ProgramValue> privateValues;
    std::string privateText;  // the decrypted private part
    std::vector<ProgramEntry> subrs;
    // The size the kept Subrs array was made with ("/Subrs <n> array"),
    // whether one was kept (the first that holds any entries, whole or
    // not), and whether damaged entries of it were skipped.
    long subrArraySize = 0;
    bool subrArrayKept = false;
    bool subrsSkipped = false;
    std::vector<ProgramEntry> charStrings;
};

// How a reading takes a Subrs entry whose bytes do not end where its count
// says (a damaged copy: more bytes than counted, say, as when a program's
// bytes were re-encoded as text). An interpreter running the program stops
// at it; the glyph rasterizer skips it and draws every glyph from the rest.
enum class DamagedSubrs { Refused, Skipped };

// The keys of the font dictionary read from the clear text.
const char* const fontValueKeys[] = {"FontMatrix", "FontBBox"};

// The values of the Private dictionary a rebuilt program carries, in the
// order it writes them, and what each may be.
enum class PrivateValueKind { Numbers, PairedNumbers, Number, Boolean, LanguageGroup };
struct PrivateValueKey {
    const char* name;
    PrivateValueKind kind;
    size_t maxCount;  // numbers kept from an array
};
const PrivateValueKey privateValueKeys[] = {
    {"BlueValues", PrivateValueKind::PairedNumbers, 14},
    {"OtherBlues", PrivateValueKind::PairedNumbers, 10},
    {"FamilyBlues", PrivateValueKind::PairedNumbers, 14},
    {"FamilyOtherBlues", PrivateValueKind::PairedNumbers, 10},
    {"BlueScale", PrivateValueKind::Number, 1},
    {"BlueShift", PrivateValueKind::Number, 1},
    {"BlueFuzz", PrivateValueKind::Number, 1},
    {"StdHW", PrivateValueKind::Numbers, 1},
    {"StdVW", PrivateValueKind::Numbers, 1},
    {"StemSnapH", PrivateValueKind::Numbers, 12},
    {"StemSnapV", PrivateValueKind::Numbers, 12},
    {"ForceBold", PrivateValueKind::Boolean, 1},
    {"LanguageGroup", PrivateValueKind::LanguageGroup, 1},
    {"ExpansionFactor", PrivateValueKind::Number, 1},
};

bool isPrivateValueKey(const std::string& key) {
    if (key == "lenIV") return true;
    for (const PrivateValueKey& k : privateValueKeys) {
        if (key == k.name) return true;
    }
    return false;
}

// The clear text up to "currentfile eexec" at the outer level; the position
// after "eexec", or null when the text is damaged or never gets there.
// The font dictionary's values of fontValueKeys go into values.
const unsigned char* clearTextEnd(const unsigned char* start, const unsigned char* end,
                                  std::map<std::string, ProgramValue>* values) {
    ProgramScanner scan(start, end, true);
    int depth = 0;
    bool afterCurrentFile = false;
    for (;;) {
        const ProgramScanner::Kind kind = scan.next();
        switch (kind) {
        case ProgramScanner::Kind::End:
        case ProgramScanner::Kind::Damaged:
            return nullptr;
        case ProgramScanner::Kind::OpenBrace:
            ++depth;
            break;
        case ProgramScanner::Kind::CloseBrace:
            if (--depth < 0) return nullptr;
            break;
        case ProgramScanner::Kind::LiteralName:
            for (const char* key : fontValueKeys) {
                ProgramValue value;
                if (depth == 0 && scan.text() == key && readValue(scan, &value)) {
                    (*values)[key] = std::move(value);
                }
            }
            break;
        default:
            break;
        }
        const bool name = kind == ProgramScanner::Kind::Name;
        if (name && depth == 0 && afterCurrentFile && scan.text() == "eexec") {
            return scan.position();
        }
        afterCurrentFile = name && scan.text() == "currentfile";
    }
}

// The decrypted private part, up to "closefile" (see
// Type1FontFile::readsCleanly): plain tokens, procedures closed, and the
// Subrs array and CharStrings dictionary read entry by entry:
//   /Subrs <n> array  dup <index> <count> RD <bytes> NP ...
//   /CharStrings <n> dict dup begin  /<name> <count> RD <bytes> ND ... end
// (RD, NP and ND standing for any of their usual names). What it finds
// goes into the contents.
class PrivatePartReader {
public:
    PrivatePartReader(const std::string& text, ProgramContents* contents, DamagedSubrs damaged)
        : start(reinterpret_cast<const unsigned char*>(text.data())),
          end(start + text.size()),
          scan(start, end),
          contents(contents),
          damagedSubrs(damaged) {}

    bool read() {
        std::string last[2];  // the two tokens before the current one (newest first)
        ProgramScanner::Kind lastKind = ProgramScanner::Kind::Other;
        bool charStringsDeclared = false;
        int depth = 0;
        std::string definedName;  // the literal name before the procedure being read
        int bodyMatched = -1;     // tokens of a reading procedure matched so far
        static const char* const readerBody[] = {"string", "currentfile", "exch", "readstring",
                                                 "pop"};
        for (;;) {
            const ProgramScanner::Kind kind = scan.next();
            if (kind == ProgramScanner::Kind::End || kind == ProgramScanner::Kind::Damaged) {
                return false;
            }
            const std::string t = scan.text();
            if (kind == ProgramScanner::Kind::OpenBrace) {
                ++depth;
                bodyMatched = lastKind == ProgramScanner::Kind::LiteralName ? 0 : -1;
                if (bodyMatched == 0) {
                    definedName = last[0];
                    if (depth == 1) closers.insert(definedName);
                }
            } else if (kind == ProgramScanner::Kind::CloseBrace) {
                if (--depth < 0) return false;
                if (bodyMatched == 5) readers.insert(definedName);
                bodyMatched = -1;
            } else if (bodyMatched >= 0) {
                bodyMatched = bodyMatched < 5 && t == readerBody[bodyMatched] ? bodyMatched + 1 : -1;
            } else if (depth == 0 && kind == ProgramScanner::Kind::LiteralName) {
                ProgramValue value;
                if (isPrivateValueKey(t) && readValue(scan, &value)) {
                    contents->privateValues[t] = std::move(value);
                }
            } else if (depth == 0 && kind == ProgramScanner::Kind::Name) {
                if (t == "closefile") {
                    return !contents->charStrings.empty() && scan.position() < end &&
                           (isPsSpace(*scan.position()) || isPsDelimiter(*scan.position()));
                }
                if (t == "array" && last[1] == "Subrs" && isCount(last[0])) {
                    if (!readSubrs(std::strtol(last[0].c_str(), nullptr, 10))) return false;
                } else if (t == "dict" && last[1] == "CharStrings") {
                    charStringsDeclared = true;
                } else if (t == "begin" && charStringsDeclared) {
                    charStringsDeclared = false;
                    if (!readCharStrings()) return false;
                } else if (isReader(t)) {
                    // An entry elsewhere: its count came before it.
                    ProgramEntry entry{};
                    if (!isCount(last[0]) ||
                        !readEntryData(std::strtol(last[0].c_str(), nullptr, 10), &entry)) {
                        return false;
                    }
                }
            }
            last[1] = std::move(last[0]);
            last[0] = scan.text();
            lastKind = kind;
        }
    }

private:
    static bool isCount(const std::string& t) {
        if (t.empty() || t.size() > 9) return false;
        for (char c : t) {
            if (c < '0' || c > '9') return false;
        }
        return true;
    }
    bool isReader(const std::string& t) const {
        return readers.count(t) != 0;
    }
    bool isCloser(const std::string& t) const {
        return closers.count(t) != 0;
    }
    // The next token when it is of the kind, else false.
    bool expect(ProgramScanner::Kind kind) { return scan.next() == kind; }

    // After the reading procedure's name: one blank, count bytes (their
    // place goes into the entry), then the procedure that stores the entry
    // ("noaccess" followed by "def" or "put" spelt out).
    bool readEntryData(long count, ProgramEntry* entry) {
        const unsigned char* data = scan.position() + 1;
        if (data > end || count > end - data) return false;
        entry->offset = static_cast<size_t>(data - start);
        entry->length = static_cast<size_t>(count);
        scan.skipTo(data + count);
        if (!expect(ProgramScanner::Kind::Name) || !isCloser(scan.text())) return false;
        if (scan.text() == "noaccess") {
            return expect(ProgramScanner::Kind::Name) && (scan.text() == "def" || scan.text() == "put");
        }
        return true;
    }

    // "<count> RD <bytes> <closer>".
    bool readEntry(ProgramEntry* entry) {
        if (!expect(ProgramScanner::Kind::Integer) || !isCount(scan.text())) return false;
        const long count = std::strtol(scan.text().c_str(), nullptr, 10);
        if (!expect(ProgramScanner::Kind::Name) || !isReader(scan.text())) return false;
        return readEntryData(count, entry);
    }

    // Entries "dup <index> ..." while they last, each index below size;
    // kept when no earlier array held any. When damaged entries are
    // skipped, the reading goes on at the next entry, or, after the last,
    // where the CharStrings dictionary is declared.
    bool readSubrs(long size) {
        const bool keep = !contents->subrArrayKept;
        const unsigned char* charStrings = nullptr;  // found once, at the first damaged entry
        for (;;) {
            const unsigned char* at = scan.position();
            if (scan.next() != ProgramScanner::Kind::Name || scan.text() != "dup") {
                scan.skipTo(at);  // the token after the array is read as any other
                return true;
            }
            if (keep) {
                contents->subrArrayKept = true;
                contents->subrArraySize = size;
            }
            ProgramEntry entry{};
            bool whole = expect(ProgramScanner::Kind::Integer) && isCount(scan.text());
            if (whole) {
                entry.index = std::strtol(scan.text().c_str(), nullptr, 10);
                whole = entry.index < size && readEntry(&entry);
            }
            if (whole) {
                if (keep) contents->subrs.push_back(std::move(entry));
                continue;
            }
            if (damagedSubrs == DamagedSubrs::Refused) return false;
            if (keep) contents->subrsSkipped = true;
            if (!charStrings || charStrings < at) charStrings = findText(at, "/CharStrings");
            if (const unsigned char* next = nextSubrsEntry(at + 3, charStrings)) {
                scan.skipTo(next);
                continue;
            }
            if (charStrings == end) return false;
            scan.skipTo(charStrings);
            return true;
        }
    }

    // The first place from p on where text starts, or the end.
    const unsigned char* findText(const unsigned char* p, const char* text) const {
        return std::search(p, end, text, text + std::strlen(text));
    }

    // The start of the first whole-looking Subrs entry ("dup <index>
    // <count> <reader> ", "dup" starting a token) from p on and before
    // limit, or null.
    const unsigned char* nextSubrsEntry(const unsigned char* p, const unsigned char* limit) const {
        for (const unsigned char* at = findText(p, "dup"); at < limit; at = findText(at + 3, "dup")) {
            if (at > start && !isPsSpace(at[-1]) && !isPsDelimiter(at[-1])) continue;
            ProgramScanner look(at, end);
            if (look.next() == ProgramScanner::Kind::Name && look.text() == "dup" &&
                look.next() == ProgramScanner::Kind::Integer && isCount(look.text()) &&
                look.next() == ProgramScanner::Kind::Integer && isCount(look.text()) &&
                look.next() == ProgramScanner::Kind::Name && isReader(look.text())) {
                return at;
            }
        }
        return nullptr;
    }

    // Entries "/<name> ..." up to "end"; kept when no earlier dictionary
    // held any.
    bool readCharStrings() {
        const bool keep = contents->charStrings.empty();
        for (;;) {
            const ProgramScanner::Kind kind = scan.next();
            if (kind == ProgramScanner::Kind::Name && scan.text() == "end") return true;
            if (kind != ProgramScanner::Kind::LiteralName) return false;
            ProgramEntry entry{};
            entry.name = scan.text();
            if (!readEntry(&entry)) return false;
            if (keep) contents->charStrings.push_back(std::move(entry));
        }
    }

    const unsigned char* start;
    const unsigned char* end;
    ProgramScanner scan;
    ProgramContents* contents;
    // Names of reading procedures ("{string currentfile exch readstring
    // pop}"); "RD" and "-|" are the usual ones. Sets, since a hostile
    // program may define a great many procedures and every name is looked
    // up.
    std::set<std::string> readers = {"RD", "-|"};
    // What may close an entry: the usual procedures, the operators they
    // stand for, and any procedure the program defines.
    std::set<std::string> closers = {"ND", "NP", "|-", "|", "noaccess", "def", "put"};
    DamagedSubrs damagedSubrs;
};

// Reads the whole program (see Type1FontFile::readsCleanly) into contents:
// the clear text up to the "currentfile eexec" that ends just before
// encrypted, then the encrypted part from there in the form given.
bool readProgram(const unsigned char* start, const unsigned char* end, const unsigned char* encrypted,
                 EexecStart how, DamagedSubrs damaged, ProgramContents* contents) {
    if (!clearTextEnd(start, encrypted, &contents->fontValues)) return false;
    contents->privateText = decryptEexec(encrypted, end, how);
    return PrivatePartReader(contents->privateText, contents, damaged).read();
}

// A place where the encrypted part may start, and how its form is told.
struct EncryptedStart {
    const unsigned char* at;
    EexecStart how;
};

// Where the encrypted part of a program starts: the one rule by which
// every reading of a program finds it (the whole program's for writing it
// anew, the glyph names' for a CID font shown through it), as the glyph
// rasterizer and an interpreter find it. In a PFB program it starts where
// the binary segment does, whatever its first bytes look like. In a
// program of one piece it starts after the "eexec" that ends the clear
// text (or, when the clear text does not read, after the first "eexec"),
// white space stepped over; failing that, at the clear-text length the
// font stream gives (Length1), when the text before it ends in "eexec":
// producers write that length from the parts they joined, so it holds
// where the text alone cannot tell (binary cipher right after "eexec", or
// starting with bytes that look like white space). The places in the order
// they are tried; a reading takes the first from which it reads.
std::vector<EncryptedStart> encryptedStarts(const unsigned char* bytes, int length, int binaryStart,
                                            long clearTextLength) {
    if (binaryStart >= 0) return {{bytes + binaryStart, EexecStart::BinarySegment}};
    const unsigned char* end = bytes + length;
    std::vector<EncryptedStart> starts;
    std::map<std::string, ProgramValue> values;
    const unsigned char* afterEexec = clearTextEnd(bytes, end, &values);
    if (!afterEexec) {
        const char key[] = "eexec";
        const unsigned char* at = std::search(bytes, end, key, key + sizeof key - 1);
        if (at != end) afterEexec = at + sizeof key - 1;
    }
    if (afterEexec) starts.push_back({afterEexec, EexecStart::AfterEexec});
    if (clearTextLength > 0 && clearTextLength < length) {
        const unsigned char* at = bytes + clearTextLength;
        const unsigned char* p = at;
        while (p > bytes && isPsSpace(p[-1])) --p;
        if (p - bytes >= 5 && std::memcmp(p - 5, "eexec", 5) == 0) {
            starts.push_back({at, EexecStart::AtClearTextLength});
        }
    }
    return starts;
}

bool readWhole(const unsigned char* bytes, int length, int binaryStart, long clearTextLength,
               DamagedSubrs damaged, ProgramContents* contents) {
    for (const EncryptedStart& start : encryptedStarts(bytes, length, binaryStart, clearTextLength)) {
        *contents = ProgramContents();
        if (readProgram(bytes, bytes + length, start.at, start.how, damaged, contents)) return true;
    }
    return false;
}

// ---- The rebuilt program ----

// A value kept in the rebuilt program: what the key may hold, the numbers
// cut to what the key holds at most (in pairs where it holds pairs).
bool usableValue(const PrivateValueKey& key, const ProgramValue& value, std::vector<double>* numbers) {
    switch (key.kind) {
    case PrivateValueKind::Boolean:
        return value.boolean;
    case PrivateValueKind::Number:
        return !value.boolean && !value.array && value.numbers.size() == 1;
    case PrivateValueKind::LanguageGroup:
        return !value.boolean && !value.array && value.numbers.size() == 1 &&
               (value.numbers[0] == 0 || value.numbers[0] == 1);
    case PrivateValueKind::Numbers:
    case PrivateValueKind::PairedNumbers:
        if (!value.array) return false;
        *numbers = value.numbers;
        if (numbers->size() > key.maxCount) numbers->resize(key.maxCount);
        if (key.kind == PrivateValueKind::PairedNumbers) numbers->resize(numbers->size() & ~size_t(1));
        return key.kind == PrivateValueKind::PairedNumbers || !numbers->empty();
    }
    return false;
}

void appendNumbers(ByteString* out, const std::vector<double>& numbers) {
    out->appendChar('[');
    for (size_t i = 0; i < numbers.size(); ++i) {
        out->appendFormat("{0:s}{1:.8g}", i == 0 ? "" : " ", numbers[i]);
    }
    out->appendChar(']');
}

// The Private dictionary's values, BlueValues always (the format requires
// it, empty when the program gave none that can be used).
std::unique_ptr<ByteString> privateValuesText(const ProgramContents& contents) {
    auto s = std::make_unique<ByteString>();
    for (const PrivateValueKey& key : privateValueKeys) {
        const auto found = contents.privateValues.find(key.name);
        std::vector<double> numbers;
        const bool usable = found != contents.privateValues.end() &&
                            usableValue(key, found->second, &numbers);
        if (!usable) {
            if (std::strcmp(key.name, "BlueValues") == 0) s->appendCString("/BlueValues [] def\n");
            continue;
        }
        s->appendFormat("/{0:s} ", key.name);
        if (key.kind == PrivateValueKind::Boolean) {
            s->appendCString(found->second.flag ? "true" : "false");
        } else if (key.kind == PrivateValueKind::Number || key.kind == PrivateValueKind::LanguageGroup) {
            s->appendFormat("{0:.8g}", found->second.numbers[0]);
        } else {
            appendNumbers(s.get(), numbers);
        }
        s->appendCString(" def\n");
    }
    return s;
}

// The program's lenIV: the number of leading bytes of each charstring,
// which are encrypted too; a negative value means the charstrings are not
// encrypted. 4 when the program does not say.
long programLenIV(const ProgramContents& contents) {
    const auto found = contents.privateValues.find("lenIV");
    if (found == contents.privateValues.end() || found->second.boolean || found->second.array ||
        found->second.numbers.size() != 1) {
        return 4;
    }
    const double v = found->second.numbers[0];
    if (v != std::floor(v)) return 4;
    return v < 0 ? -1 : static_cast<long>(v);
}

// One charstring of the program as it is written again: the entry's bytes
// decrypted with the program's lenIV, its leading bytes dropped (taken as
// they stand when lenIV is negative), or the replacement where there is no
// entry or it is too short to hold anything. It is decrypted as it is
// written, a chunk at a time, never held whole: a glyph may be megabytes.
struct CharstringText {
    CharstringText(const ProgramContents& contents, const ProgramEntry* entry, long lenIV,
                   const std::string& replacement) {
        if (entry) {
            const std::string& text = contents.privateText;
            const size_t begin = std::min(entry->offset, text.size());
            cipher = text.data() + begin;
            cipherLength = std::min(entry->length, text.size() - begin);
            encrypted = lenIV >= 0;
            skipped = encrypted ? std::min(static_cast<size_t>(lenIV), cipherLength) : 0;
        }
        if (cipherLength == skipped) {
            cipher = replacement.data();
            cipherLength = replacement.size();
            encrypted = false;
            skipped = 0;
        }
    }
    size_t plainLength() const { return cipherLength - skipped; }

    const char* cipher = nullptr;
    size_t cipherLength = 0;
    bool encrypted = false;  // under the charstring cipher, lenIV bytes leading
    size_t skipped = 0;      // the leading bytes dropped
};

// Writes "<head><count> RD <charstring> <closer>\n" with the plaintext
// encrypted under fresh lenIV bytes, as every charstring of a rebuilt
// program is (the charstring cipher, key 4330, as encryptCharstring).
void writeCharstringEntry(EexecWriter* w, const ByteString& head, const CharstringText& plain,
                          const char* closer) {
    ByteString text(head);
    text.appendFormat("{0:d} RD ", static_cast<int>(charstringLenIV + plain.plainLength()));
    w->writeText(text.cString());
    uint16_t in = 4330, out = 4330;
    char chunk[4096];
    int used = 0;
    const auto put = [&](unsigned char p) {
        const unsigned char c = static_cast<unsigned char>(p ^ (out >> 8));
        out = static_cast<uint16_t>((c + out) * 52845u + 22719u);
        chunk[used++] = static_cast<char>(c);
        if (used == static_cast<int>(sizeof chunk)) {
            w->writeBytes(chunk, used);
            used = 0;
        }
    };
    for (int i = 0; i < charstringLenIV; ++i) put(0);
    for (size_t i = 0; i < plain.cipherLength; ++i) {
        const unsigned char c = static_cast<unsigned char>(plain.cipher[i]);
        if (!plain.encrypted) {
            put(c);
            continue;
        }
        if (i >= plain.skipped) put(static_cast<unsigned char>(c ^ (in >> 8)));
        in = static_cast<uint16_t>((c + in) * 52845u + 22719u);
    }
    if (used > 0) w->writeBytes(chunk, used);
    w->writeText(closer);
}

// The plaintext of a glyph without outline or width ("0 0 hsbw endchar")
// and of a subroutine that does nothing ("return").
const std::string emptyGlyph = {char(139), char(139), 13, 14};
const std::string emptySubr = {11};

// The plaintext of Subrs 0 to 3 as the Type 1 format gives them (Adobe
// Type 1 Font Format, 8.3 and 8.4): flex ("3 0 callothersubr pop pop
// setcurrentpoint return", "0 1 callothersubr return", "0 2 callothersubr
// return") and hint replacement ("return").
const std::string standardSubrs[4] = {
    {char(142), char(139), 12, 16, 12, 17, 12, 17, 12, 33, 11},
    {char(139), char(140), 12, 16, 11},
    {char(139), char(141), 12, 16, 11},
    {11},
};

}  // namespace

void Type1FontFile::setClearTextLength(long clearLength) {
    clearTextLength = clearLength;
}

std::vector<std::string> Type1FontFile::glyphNamesInOrder() const {
    const unsigned char* end = bytes + length;
    for (const EncryptedStart& start : encryptedStarts(bytes, length, binaryStart, clearTextLength)) {
        std::vector<std::string> names = charStringNames(decryptEexec(start.at, end, start.how));
        if (!names.empty()) return names;
    }
    return {};
}

bool Type1FontFile::readsCleanly() const {
    ProgramContents contents;
    return readWhole(bytes, length, binaryStart, clearTextLength, DamagedSubrs::Refused, &contents);
}

bool Type1FontFile::writeRebuiltFont(const char* psName, FontWriteFunc outputFunc, void* outputStream) {
    ProgramContents contents;
    if (!readWhole(bytes, length, binaryStart, clearTextLength, DamagedSubrs::Skipped, &contents)) {
        return false;
    }

    ByteString clear("12 dict begin\n/FontName /");
    appendPostScriptName(&clear, psName, static_cast<int>(std::strlen(psName)));
    clear.appendCString(" def\n/FontType 1 def\n/PaintType 0 def\n");
    // A matrix that cannot be inverted would stop the printer at the first
    // glyph: the usual one takes its place, as for a program without one.
    std::vector<double> matrix = {0.001, 0, 0, 0.001, 0, 0};
    const auto fontMatrix = contents.fontValues.find("FontMatrix");
    if (fontMatrix != contents.fontValues.end() && fontMatrix->second.array &&
        fontMatrix->second.numbers.size() == 6) {
        const std::vector<double>& m = fontMatrix->second.numbers;
        const double determinant = m[0] * m[3] - m[1] * m[2];
        if (std::isfinite(determinant) && std::fabs(determinant) > 1e-12) matrix = m;
    }
    clear.appendCString("/FontMatrix ");
    appendNumbers(&clear, matrix);
    clear.appendCString(" readonly def\n/FontBBox ");
    const auto fontBBox = contents.fontValues.find("FontBBox");
    const bool haveBBox = fontBBox != contents.fontValues.end() && fontBBox->second.array &&
                          fontBBox->second.numbers.size() == 4;
    appendNumbers(&clear, haveBBox ? fontBBox->second.numbers : std::vector<double>(4, 0.0));
    clear.appendCString(" readonly def\n");
    outputFunc(outputStream, clear.cString(), clear.length());
    const char* const* table = getEncoding();
    writeType1Encoding(table ? table : fontFileStandardEncoding, outputFunc, outputStream);
    static const char eexecStart[] = "currentdict end\ncurrentfile eexec\n";
    outputFunc(outputStream, eexecStart, static_cast<int>(sizeof eexecStart) - 1);

    EexecWriter w(outputFunc, outputStream, 1);
    w.writePrivateStart();
    w.writeText(privateValuesText(contents)->cString());
    w.writeText(type1StandardOtherSubrs);
    const long lenIV = programLenIV(contents);
    // Every place of the array up to its last entry holds a subroutine, and
    // where entries were skipped as damaged every place up to the size the
    // program made it, so that no glyph calls one that is not there (which
    // would stop the printer): an entry skipped, or never defined, is
    // written in its standard form (Subrs 0 to 3, which flex and hint
    // replacement call) or as one that does nothing.
    long subrCount = contents.subrsSkipped ? std::min(contents.subrArraySize, maxSubrIndex + 1) : 0;
    std::vector<const ProgramEntry*> subrAt;
    for (const ProgramEntry& e : contents.subrs) {
        if (e.index > maxSubrIndex) continue;
        subrCount = std::max(subrCount, e.index + 1);
        if (subrAt.size() < static_cast<size_t>(subrCount)) subrAt.resize(static_cast<size_t>(subrCount));
        subrAt[static_cast<size_t>(e.index)] = &e;
    }
    subrAt.resize(static_cast<size_t>(subrCount));
    if (subrCount > 0) {
        w.writeText(ByteString::format("/Subrs {0:d} array\n", static_cast<int>(subrCount))->cString());
        for (long i = 0; i < subrCount; ++i) {
            const ProgramEntry* e = subrAt[static_cast<size_t>(i)];
            const CharstringText plain(contents, e, lenIV, e || i >= 4 ? emptySubr : standardSubrs[i]);
            writeCharstringEntry(&w, *ByteString::format("dup {0:d} ", static_cast<int>(i)), plain, " NP\n");
        }
        w.writeText("ND\n");
    }
    size_t kept = std::min(contents.charStrings.size(), maxGlyphs);
    const bool haveNotdef =
        std::any_of(contents.charStrings.begin(), contents.charStrings.begin() + static_cast<long>(kept),
                    [](const ProgramEntry& e) { return e.name == ".notdef"; });
    if (!haveNotdef && kept == maxGlyphs) --kept;
    const int glyphCount = static_cast<int>(kept) + (haveNotdef ? 0 : 1);
    w.writeText(ByteString::format("2 index /CharStrings {0:d} dict dup begin\n", glyphCount)->cString());
    // An interpreter shows .notdef for a name the font lacks, so the font
    // must have one.
    if (!haveNotdef) {
        writeCharstringEntry(&w, ByteString("/.notdef "), CharstringText(contents, nullptr, lenIV, emptyGlyph),
                             " ND\n");
    }
    for (size_t i = 0; i < kept; ++i) {
        const ProgramEntry& e = contents.charStrings[i];
        ByteString head("/");
        appendPostScriptName(&head, e.name.data(), static_cast<int>(e.name.size()));
        head.appendChar(' ');
        writeCharstringEntry(&w, head, CharstringText(contents, &e, lenIV, emptyGlyph), " ND\n");
    }
    w.writeFontEnd();
    w.writeTrailer();
    return true;
}
