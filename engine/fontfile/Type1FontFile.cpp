#include "fontfile/Type1FontFile.h"

#include "fontfile/FontFileTables.h"
#include "foundation/Memory.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
    : FontFileBase(fileData, fileLength, ownsData), encoding(nullptr), parsed(false) {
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
// joined as they stand, without their headers.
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
        if (!ok || segLen > static_cast<unsigned int>(INT_MAX) ||
            !hasRange(q + 6, static_cast<int>(segLen))) {
            break;
        }
        std::memcpy(block.get() + written, bytes + q + 6, segLen);
        written += static_cast<int>(segLen);
        q += 6 + static_cast<int>(segLen);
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

// The eexec-encrypted bytes from p on, decrypted (key 55665, the four
// leading random bytes dropped); hexadecimal text is read as its bytes.
std::string decryptEexec(const unsigned char* p, const unsigned char* end) {
    while (p < end && isPsSpace(*p)) ++p;
    bool hex = end - p >= 4;
    for (int i = 0; i < 4 && hex; ++i) hex = isHexDigitByte(p[i]);
    std::string cipher;
    if (hex) {
        int high = -1;
        for (; p < end; ++p) {
            if (isPsSpace(*p)) continue;
            if (!isHexDigitByte(*p)) break;
            if (high < 0) {
                high = hexDigitByteValue(*p);
            } else {
                cipher += static_cast<char>(high * 16 + hexDigitByteValue(*p));
                high = -1;
            }
        }
    } else {
        cipher.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
    }
    std::string plain;
    plain.reserve(cipher.size());
    uint16_t r = 55665;
    for (unsigned char c : cipher) {
        plain += static_cast<char>(c ^ (r >> 8));
        r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    }
    return plain.size() > 4 ? plain.substr(4) : std::string();
}

}  // namespace

std::vector<std::string> Type1FontFile::glyphNamesInOrder() const {
    std::vector<std::string> names;
    const unsigned char* start = bytes;
    const unsigned char* end = bytes + length;
    const char key[] = "eexec";
    const unsigned char* at =
        std::search(start, end, key, key + sizeof key - 1);
    if (at == end) return names;
    const std::string text = decryptEexec(at + sizeof key - 1, end);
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

namespace {

bool isPsDelimiter(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

// The tokens of PostScript text, as far as the well-formedness test needs
// them: strings, hexadecimal and base-85 strings and comments are stepped
// over (and must be closed), procedure braces are counted, and a byte that
// no PostScript program text holds outside a string (a control character
// other than white space, or one above 0x7e) ends the scan as damage.
class ProgramScanner {
public:
    enum class Kind { End, Damaged, Name, LiteralName, Integer, OpenBrace, CloseBrace, Other };

    ProgramScanner(const unsigned char* start, const unsigned char* end) : p(start), end(end) {}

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
        if (c < 0x20 || c > 0x7e) return Kind::Damaged;
        switch (c) {
        case '(': return skipString() ? Kind::Other : Kind::Damaged;
        case ')':
        case '>': return twoChars(">>") ? Kind::Other : Kind::Damaged;
        case '<':
            if (twoChars("<<")) return Kind::Other;
            return skipHexOrBase85() ? Kind::Other : Kind::Damaged;
        case '[':
        case ']': ++p; return Kind::Other;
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

    void readRegular() {
        while (p < end && !isPsSpace(*p) && !isPsDelimiter(*p)) {
            if (*p < 0x20 || *p > 0x7e) return;  // left for the next token to report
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
    std::string token;
};

// The clear text up to "currentfile eexec" at the outer level; the position
// after "eexec", or null when the text is damaged or never gets there.
const unsigned char* clearTextEnd(const unsigned char* start, const unsigned char* end) {
    ProgramScanner scan(start, end);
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
// (RD, NP and ND standing for any of their usual names).
class PrivatePartReader {
public:
    explicit PrivatePartReader(const std::string& text)
        : start(reinterpret_cast<const unsigned char*>(text.data())),
          end(start + text.size()),
          scan(start, end) {}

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
                    if (depth == 1) closers.push_back(definedName);
                }
            } else if (kind == ProgramScanner::Kind::CloseBrace) {
                if (--depth < 0) return false;
                if (bodyMatched == 5) readers.push_back(definedName);
                bodyMatched = -1;
            } else if (bodyMatched >= 0) {
                bodyMatched = bodyMatched < 5 && t == readerBody[bodyMatched] ? bodyMatched + 1 : -1;
            } else if (depth == 0 && kind == ProgramScanner::Kind::Name) {
                if (t == "closefile") {
                    return charStrings > 0 && scan.position() < end &&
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
                    if (!isCount(last[0]) || !readEntryData(std::strtol(last[0].c_str(), nullptr, 10))) {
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
        return std::find(readers.begin(), readers.end(), t) != readers.end();
    }
    bool isCloser(const std::string& t) const {
        return std::find(closers.begin(), closers.end(), t) != closers.end();
    }
    // The next token when it is of the kind, else false.
    bool expect(ProgramScanner::Kind kind) { return scan.next() == kind; }

    // After the reading procedure's name: one blank, count bytes, then the
    // procedure that stores the entry ("noaccess" followed by "def" or
    // "put" spelt out).
    bool readEntryData(long count) {
        const unsigned char* data = scan.position() + 1;
        if (data > end || count > end - data) return false;
        scan.skipTo(data + count);
        if (!expect(ProgramScanner::Kind::Name) || !isCloser(scan.text())) return false;
        if (scan.text() == "noaccess") {
            return expect(ProgramScanner::Kind::Name) && (scan.text() == "def" || scan.text() == "put");
        }
        return true;
    }

    // "<count> RD <bytes> <closer>".
    bool readEntry() {
        if (!expect(ProgramScanner::Kind::Integer) || !isCount(scan.text())) return false;
        const long count = std::strtol(scan.text().c_str(), nullptr, 10);
        if (!expect(ProgramScanner::Kind::Name) || !isReader(scan.text())) return false;
        return readEntryData(count);
    }

    // Entries "dup <index> ..." while they last, each index below size.
    bool readSubrs(long size) {
        for (;;) {
            const unsigned char* at = scan.position();
            if (scan.next() != ProgramScanner::Kind::Name || scan.text() != "dup") {
                scan.skipTo(at);  // the token after the array is read as any other
                return true;
            }
            if (!expect(ProgramScanner::Kind::Integer) || !isCount(scan.text())) return false;
            if (std::strtol(scan.text().c_str(), nullptr, 10) >= size || !readEntry()) return false;
        }
    }

    // Entries "/<name> ..." up to "end".
    bool readCharStrings() {
        for (;;) {
            const ProgramScanner::Kind kind = scan.next();
            if (kind == ProgramScanner::Kind::Name && scan.text() == "end") return true;
            if (kind != ProgramScanner::Kind::LiteralName || !readEntry()) return false;
            ++charStrings;
        }
    }

    const unsigned char* start;
    const unsigned char* end;
    ProgramScanner scan;
    // Names of reading procedures ("{string currentfile exch readstring
    // pop}"); "RD" and "-|" are the usual ones.
    std::vector<std::string> readers = {"RD", "-|"};
    // What may close an entry: the usual procedures, the operators they
    // stand for, and any procedure the program defines.
    std::vector<std::string> closers = {"ND", "NP", "|-", "|", "noaccess", "def", "put"};
    long charStrings = 0;
};

}  // namespace

bool Type1FontFile::readsCleanly() const {
    const unsigned char* end = bytes + length;
    const unsigned char* encrypted = clearTextEnd(bytes, end);
    if (!encrypted) return false;
    // eexec steps over white space before the encrypted part; its first
    // four bytes tell hexadecimal from binary form.
    return PrivatePartReader(decryptEexec(encrypted, end)).read();
}
