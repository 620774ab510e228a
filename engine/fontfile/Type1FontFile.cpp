#include "fontfile/Type1FontFile.h"

#include "fontfile/FontFileTables.h"
#include "foundation/Memory.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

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
