#include "NamePattern.h"

#include "PathHelpers.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

const char kDefaultPattern[] = "$F####";

// The text with every occurrence of placeholder replaced by value, scanning
// on after each inserted value (a value is not searched again).
void replaceAll(std::string& text, std::string_view placeholder, const std::string& value) {
    for (size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

// The type name a file manager shows for an extension it knows nothing
// more about: the extension in capitals followed by " File".
std::string typeNameOf(const std::string& extension) {
    if (extension.size() <= 1) return "File";
    std::string name;
    for (size_t i = 1; i < extension.size(); ++i) {
        char c = extension[i];
        name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return name + " File";
}

}  // namespace

void NamePattern::prepare(std::string_view sourcePath, std::string_view pattern) {
    prepare(sourcePath, pattern, std::time(nullptr));
}

void NamePattern::prepare(std::string_view sourcePath, std::string_view pattern,
                          std::time_t now) {
    text_.assign(pattern.empty() ? std::string_view(kDefaultPattern) : pattern);
    readFileInfo(sourcePath, now);
    substitute();
}

std::string NamePattern::formatFileTime(std::time_t time) {
    struct tm local;
    if (!localtime_r(&time, &local)) return std::string();
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%02d-%02d-%d %d:%02d:%02d", local.tm_mon + 1,
                  local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec);
    return buffer;
}

void NamePattern::readFileInfo(std::string_view path, std::time_t now) {
    PathParts parts = splitPath(path);
    baseName_ = parts.name;
    extension_ = parts.extension;
    fileName_ = parts.name + parts.extension;
    typeName_ = typeNameOf(extension_);

    // A file that cannot be examined has size 0 and no times.
    int64_t bytes = 0;
    created_.clear();
    accessed_.clear();
    modified_.clear();
    std::string file(path);
    struct statx info;
    if (file.find('\0') == std::string::npos &&
        statx(AT_FDCWD, file.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) == 0) {
        bytes = static_cast<int64_t>(info.stx_size);
        // Without a recorded birth time the last change of the contents
        // stands for the creation.
        const struct statx_timestamp& birth =
            (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
        created_ = formatFileTime(static_cast<std::time_t>(birth.tv_sec));
        accessed_ = formatFileTime(static_cast<std::time_t>(info.stx_atime.tv_sec));
        modified_ = formatFileTime(static_cast<std::time_t>(info.stx_mtime.tv_sec));
    }
    size_ = std::to_string(bytes);
    int64_t kbBytes = (bytes > 0 && bytes < 1024) ? 1024 : bytes;
    sizeKb_ = std::to_string(kbBytes / 1024) + "KB";

    struct tm utc;
    if (gmtime_r(&now, &utc)) {
        year_ = std::to_string(utc.tm_year + 1900);
        month_ = std::to_string(utc.tm_mon + 1);
        day_ = std::to_string(utc.tm_mday);
    } else {
        year_.clear();
        month_.clear();
        day_.clear();
    }
    today_ = year_ + month_ + day_;
}

void NamePattern::substitute() {
    const struct {
        const char* placeholder;
        const std::string* value;
    } kPlaceholders[] = {
        {"$F", &baseName_}, {"$N", &fileName_}, {"$O", &extension_}, {"$T", &typeName_},
        {"$S", &size_},     {"$K", &sizeKb_},   {"$C", &created_},   {"$A", &accessed_},
        {"$I", &modified_}, {"$U", &today_},    {"$Y", &year_},      {"$M", &month_},
        {"$D", &day_},
    };
    for (const auto& entry : kPlaceholders) {
        replaceAll(text_, entry.placeholder, fileNameSafe(*entry.value));
    }
}

size_t NamePattern::hashRunLength(std::string_view text, size_t start) {
    size_t end = start;
    while (end < text.size() && text[end] == '#') ++end;
    return end - start;
}

std::string NamePattern::format(int counter) const {
    std::string out = text_;
    const std::string plain = std::to_string(counter);
    size_t at = out.find('#');
    while (at != std::string::npos) {
        size_t run = 1 + hashRunLength(out, at + 1);
        std::string value = plain;
        if (run > plain.size()) {
            // "%0*d": zeros between the sign and the digits.
            size_t signLength = counter < 0 ? 1 : 0;
            value.insert(signLength, run - plain.size(), '0');
        }
        out.replace(at, run, value);
        // The counter holds no '#': the search goes on after it.
        at = out.find('#', at + value.size());
    }
    return out;
}
