/*
 * Small path and file-system helpers over POSIX calls. makeOutputFolder() combines
 * makeDirectoryChain() and folderExists(), splitPath() relies on nameStart() for the folder
 * boundary, and filesFromUriList() passes each line to localFileOfUri(), where an empty result
 * means the line is dropped. The folder makers copy their string views first, because a view need
 * not end in NUL as the system calls require, and they turn down text with a NUL inside, which
 * those calls would take as the end of the path.
 */
#include "PathHelpers.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kSelfExe[] = "/proc/self/exe";

// Index of the first byte of the name in path: after the last '/', else
// after the last '\', else after the last ':', else 0.
size_t nameStart(std::string_view path) {
    // A separator is tried only when the ones before it are absent, so "a:b/c:d" splits after the
    // '/' and leaves the name "c:d".
    for (char separator : {'/', '\\', ':'}) {
        size_t at = path.rfind(separator);
        if (at != std::string_view::npos) return at + 1;
    }
    return 0;
}

}  // namespace

std::string moduleFilePath(std::string_view name) {
    // readlink does not say whether it cut the path: grow until it fits.
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = readlink(kSelfExe, buffer.data(), buffer.size());
        if (n < 0) return std::string();
        // A result that fills the buffer exactly may have been cut, so only a shorter one is
        // accepted. readlink adds no terminating NUL, hence the explicit length.
        if (static_cast<size_t>(n) < buffer.size()) {
            std::string exe(buffer.data(), static_cast<size_t>(n));
            size_t slash = exe.rfind('/');
            if (slash == std::string::npos) return std::string();
            exe.resize(slash + 1);
            exe += name;
            return exe;
        }
        // Gives up once a buffer of 1 MiB has been too small, so the doubling cannot go on without
        // end.
        if (buffer.size() >= (1u << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

void makeDirectoryChain(std::string_view path) {
    std::string text(path);
    if (text.find('\0') != std::string::npos) return;
    for (size_t slash = text.find('/'); slash != std::string::npos;
         slash = text.find('/', slash + 1)) {
        // A leading '/' would give an empty prefix, which names no folder to make.
        if (slash == 0) continue;  // the root
        std::string prefix = text.substr(0, slash);
        (void)mkdir(prefix.c_str(), 0777);
    }
}

bool makeOutputFolder(std::string_view folder) {
    std::string path(folder.empty() ? std::string_view("./") : folder);
    if (path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    if (folderExists(path.c_str())) return true;
    // makeDirectoryChain() makes only folders that a '/' ends; without this the last one would be
    // left out.
    if (path.back() != '/') path += '/';
    makeDirectoryChain(path);
    if (folderExists(path.c_str())) return true;
    // Once more for the folder itself, to learn why it is not there.
    path.pop_back();
    // The chain ignores its mkdir results and the checks in between may change errno, so this
    // call, made last, is the one whose errno the caller sees.
    if (mkdir(path.c_str(), 0777) == 0) return true;
    // EEXIST would suggest that the folder is there, although folderExists() has just turned it
    // down.
    if (errno == EEXIST) errno = ENOTDIR;
    return false;
}

int fileExists(const char* path) {
    if (!path || !*path) return 0;
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. The type is then read
    // from the descriptor, so it belongs to the very file that was opened.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    struct stat info;
    bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    close(fd);
    return regular ? 1 : 0;
}

int folderExists(const char* path) {
    if (!path || !*path) return 0;
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return 0;
    return access(path, X_OK) == 0 ? 1 : 0;
}

int64_t fileSizeKb(const char* path) {
    if (!path || !*path) return 0;
    struct stat info;
    if (stat(path, &info) != 0) return 0;
    int64_t bytes = S_ISDIR(info.st_mode) ? 0 : static_cast<int64_t>(info.st_size);
    // 1536 bytes give 1 plus 1 for the remainder of 512, so 2; 1535 bytes give 1; 100 bytes give
    // 0, which the next line raises to 1.
    int64_t kb = bytes / 1024 + (bytes % 1024 >= 512 ? 1 : 0);
    return kb < 1 ? 1 : kb;
}

std::string defaultOutputFolder(std::string_view suffix) {
    const char* home = std::getenv("HOME");
    std::string folder = home ? home : ".";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // A home of "/" is emptied so that the result does not start with two slashes.
    if (folder == "/") folder.clear();
    folder += "/Kestrova";
    folder += suffix;
    return folder;
}

PathParts splitPath(std::string_view path) {
    PathParts parts;
    size_t start = nameStart(path);
    parts.folder.assign(path.substr(0, start));
    std::string_view file = path.substr(start);
    // Searching the name alone keeps a dot in a folder out of it. "a.tar.gz" gives "a.tar" and
    // ".gz"; ".pdf" gives an empty name and the extension ".pdf".
    size_t dot = file.rfind('.');
    if (dot == std::string_view::npos) {
        parts.name.assign(file);
    } else {
        parts.name.assign(file.substr(0, dot));
        parts.extension.assign(file.substr(dot));
    }
    return parts;
}

std::string fileNameSafe(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
        // characters; unsigned they stay untouched.
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':') c = '_';
    }
    return out;
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path of one "file:" URI on this machine, decoded; empty for any
// other URI, and for a path with a NUL in it.
std::string localFileOfUri(std::string_view uri) {
    constexpr std::string_view kScheme = "file:";
    // The size test comes first because strncasecmp would otherwise read past the end of a short
    // view. A bare "file:" is turned down too.
    if (uri.size() <= kScheme.size() || strncasecmp(uri.data(), kScheme.data(), kScheme.size()) != 0) {
        return std::string();
    }
    std::string_view rest = uri.substr(kScheme.size());
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::string();
        const std::string_view host = rest.substr(0, slash);
        // Only an empty host or "localhost", in any letter case, means this machine.
        if (!host.empty() && !(host.size() == 9 && strncasecmp(host.data(), "localhost", 9) == 0)) {
            return std::string();
        }
        // The slash stays, as it is the start of the absolute path.
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest[0] != '/') return std::string();
    std::string path;
    path.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        // An escape that is cut off or has a wrong digit is copied as it stands. "%20" gives 2 *
        // 16 + 0 = 32, a space; decoded bytes are not read again, so "%2541" gives "%41".
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 &&
            hexValue(rest[i + 2]) >= 0) {
            path += static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    // Checked after decoding, since "%00" brings in a NUL that the raw text does not show.
    if (path.find('\0') != std::string::npos) return std::string();
    return path;
}

}  // namespace

std::vector<std::string> filesFromUriList(std::string_view list) {
    std::vector<std::string> files;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view line = list.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        std::string path = localFileOfUri(line);
        if (!path.empty()) files.push_back(std::move(path));
    }
    return files;
}
