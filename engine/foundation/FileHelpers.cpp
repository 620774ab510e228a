#include "foundation/FileHelpers.h"

#include "foundation/ByteString.h"
#include "foundation/ScopeGuard.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Longest absolute path the path helpers hand out, terminator excluded.
constexpr size_t kMaxPathLength = PATH_MAX - 1;
// Longest name, in characters, that openFileUtf8 opens.
constexpr int kMaxUtf8PathChars = 260;

const char kHomeVariable[] = "HOME";
const char kCurrentFolder[] = ".";
const char kTempVariable[] = "TMPDIR";
const char kDefaultTempFolder[] = "/tmp";
const char kTempNamePrefix[] = "x_";

// The absolute, lexically normalised form of a path: relative paths are
// taken against the current folder, empty components and "." are dropped and
// ".." removes the component before it (never going above the root). False
// when there is no current folder or the result would be longer than a path
// may be.
bool lexicalAbsolute(const std::string& path, std::string& out) {
    std::string full;
    if (path.empty() || path[0] != '/') {
        std::vector<char> cwd(PATH_MAX);
        if (!getcwd(cwd.data(), cwd.size())) return false;
        full = cwd.data();
        full += '/';
    }
    full += path;

    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= full.size()) {
        size_t end = full.find('/', pos);
        if (end == std::string::npos) end = full.size();
        std::string part = full.substr(pos, end - pos);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        pos = end + 1;
    }
    out.clear();
    for (const std::string& part : parts) {
        out += '/';
        out += part;
        if (out.size() > kMaxPathLength) return false;
    }
    if (out.empty()) out = "/";
    return true;
}

// Replaces the contents of path with text, or empties it when ok is false.
ByteString* replacePath(ByteString* path, bool ok, const std::string& text) {
    path->clear();
    if (ok) path->appendBytes(text.data(), static_cast<int>(text.size()));
    return path;
}

// A ByteString's bytes as a std::string; false when they hold a NUL byte,
// which no file name can contain.
bool pathText(const ByteString* path, std::string& out) {
    out.assign(path->cString(), static_cast<size_t>(path->length()));
    return out.find('\0') == std::string::npos;
}

void appendUtf8(std::string& out, unsigned c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

}  // namespace

std::unique_ptr<ByteString> homeDirectory() {
    const char* home = std::getenv(kHomeVariable);
    return std::make_unique<ByteString>(home ? home : kCurrentFolder);
}

ByteString* appendPathComponent(ByteString* path, const char* name) {
    std::string joined;
    bool ok = pathText(path, joined);
    joined += '/';
    joined += name;
    std::string absolute;
    ok = ok && lexicalAbsolute(joined, absolute);
    return replacePath(path, ok, absolute);
}

ByteString* toAbsolutePath(ByteString* path) {
    std::string text;
    std::string absolute;
    // An empty path has no absolute form.
    bool ok = pathText(path, text) && !text.empty() && lexicalAbsolute(text, absolute);
    return replacePath(path, ok, absolute);
}

std::unique_ptr<ByteString> parentDirOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash) return std::make_unique<ByteString>(path, static_cast<int>(slash - path));
    const char* backslash = std::strrchr(path, '\\');
    if (backslash) return std::make_unique<ByteString>(path, static_cast<int>(backslash - path));
    const char* colon = std::strrchr(path, ':');
    if (colon) return std::make_unique<ByteString>(path, static_cast<int>(colon - path) + 1);
    return std::make_unique<ByteString>();
}

// The file is made by mkostemps, which picks an unpredictable name and
// creates it with O_CREAT | O_EXCL and mode 0600 in one step, so no other
// process can slip a file or a link in under the name between a test and the
// create.
bool createTempFile(ByteString** name, FILE** file, const char* mode, const char* extension) {
    const char* folder = std::getenv(kTempVariable);
    if (!folder || !*folder) folder = kDefaultTempFolder;
    const char* suffix = extension ? extension : "";
    // The extension names a file type, never a folder.
    if (std::strchr(suffix, '/')) return false;

    std::string pattern = folder;
    if (pattern.back() != '/') pattern += '/';
    pattern += kTempNamePrefix;
    pattern += std::to_string(static_cast<long>(getpid()));
    pattern += "_XXXXXX";
    pattern += suffix;
    size_t suffixLength = std::strlen(suffix);
    if (pattern.size() > kMaxPathLength || suffixLength > static_cast<size_t>(INT_MAX)) {
        return false;
    }

    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = mkostemps(buffer.data(), static_cast<int>(suffixLength), O_CLOEXEC);
    if (fd < 0) return false;
    FILE* stream = fdopen(fd, mode);
    if (!stream) {
        close(fd);
        unlink(buffer.data());
        return false;
    }
    ScopeGuard removeFile([&] {
        std::fclose(stream);
        unlink(buffer.data());
    });
    *name = new ByteString(buffer.data());
    removeFile.dismiss();
    *file = stream;
    return true;
}

std::unique_ptr<ByteString> latin1ToUtf8Path(const char* latin1) {
    auto out = std::make_unique<ByteString>();
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(latin1); *p; ++p) {
        if (*p < 0x80) {
            out->appendChar(static_cast<char>(*p));
        } else {
            out->appendChar(static_cast<char>(0xC0 | (*p >> 6)));
            out->appendChar(static_cast<char>(0x80 | (*p & 0x3F)));
        }
    }
    return out;
}

// Decoding: a two-byte sequence 110xxxxx 10xxxxxx or a three-byte sequence
// 1110xxxx 10xxxxxx 10xxxxxx makes one character; any other byte stands for
// itself as a Latin-1 character. Overlong forms (a two-byte value below
// 0x80, a three-byte value below 0x800) are not decoded: their bytes pass
// through as Latin-1 characters, so no hidden '/', '.' or NUL can come out
// of a name that does not show one.
FILE* openFileUtf8(const char* path, const char* mode) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(path);
    std::string name;
    int chars = 0;
    while (*p) {
        if (++chars > kMaxUtf8PathChars) return nullptr;  // never open a cut name
        unsigned a = p[0];
        unsigned c = a;
        int used = 1;
        if ((a & 0xE0) == 0xC0 && isContinuation(p[1])) {
            unsigned v = ((a & 0x1F) << 6) | (p[1] & 0x3F);
            if (v >= 0x80) {
                c = v;
                used = 2;
            }
        } else if ((a & 0xF0) == 0xE0 && isContinuation(p[1]) && isContinuation(p[2])) {
            unsigned v = ((a & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3F);
            if (v >= 0x800) {
                c = v;
                used = 3;
            }
        }
        appendUtf8(name, c);
        p += used;
    }
    return std::fopen(name.c_str(), mode);
}

std::unique_ptr<ByteString> executableDirectory() {
    char exePath[512];
    const ssize_t n = readlink("/proc/self/exe", exePath, sizeof exePath);
    exePath[n > 0 && n < static_cast<ssize_t>(sizeof exePath) ? n : 0] = '\0';
    return parentDirOf(exePath);
}

char* readTextLine(char* buffer, int size, FILE* file) {
    if (size < 1) return nullptr;
    int n = 0;
    while (n < size - 1) {
        int c = std::fgetc(file);
        if (c == EOF) break;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') break;
        if (c == '\r') {
            int next = std::fgetc(file);
            if (next == '\n' && n < size - 1) {
                buffer[n++] = '\n';
            } else if (next != EOF) {
                std::ungetc(next, file);
            }
            break;
        }
    }
    buffer[n] = '\0';
    return n > 0 ? buffer : nullptr;
}
