/*
 * Collects escaped log lines in memory under a mutex and writes them out in one go. Escaping
 * happens on the way in, so flush can write the buffer byte for byte. It takes the buffer first,
 * so file access runs without the lock.
 */
#include "RunLog.h"

#include "PathHelpers.h"
#include "Settings.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool localTime(std::time_t time, std::tm& out) { return localtime_r(&time, &out) != nullptr; }

bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    // write may take only part of the data, so the loop resumes at the first unwritten byte; an
    // interrupted call is repeated.
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string RunLog::escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would read as -61, below 0x20, and be
        // escaped.
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\\': out += "\\\\"; continue;
        default: break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

void RunLog::append(std::string_view tag, std::string_view text) {
    std::string line = escaped(tag);
    line += ": ";
    line += escaped(text);
    line += "\r\n";
    std::lock_guard<std::mutex> lock(mutex_);
    text_.append(line);
}

std::string RunLog::text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}

std::string RunLog::flush(bool enabled, std::string folder, std::time_t now) {
    std::string lines;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Emptied before the enabled test, so a disabled log drops its lines too; a failed open or
        // write does not restore them.
        lines.swap(text_);
    }
    if (!enabled) return std::string();
    if (folder.empty()) folder = applicationDataFolder();
    if (folder.back() != '/') folder += '/';
    makeDirectoryChain(folder);
    std::string path = folder + dailyFileName(now);
    // A symbolic link as the last path component makes the open fail; mode 0600 applies only on
    // creation.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::string();
    bool written = writeAll(fd, lines);
    close(fd);
    return written ? path : std::string();
}

std::string RunLog::formatTime(std::time_t time) {
    std::tm t{};
    if (!localTime(time, t)) return std::string();
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d/%02d/%02d %d:%02d:%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buffer;
}

std::string RunLog::dailyFileName(std::time_t time) {
    std::tm t{};
    // A failed conversion falls back to a zeroed tm, which gives Quorivex_1900_01_00.log.
    if (!localTime(time, t)) t = std::tm{};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Quorivex_%d_%02d_%02d.log", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday);
    return buffer;
}
