/*
 * Keeps an INI text as a vector of lines, each holding its raw bytes next to what classify() made
 * of them: lookups use the parsed part, and text() writes the raw part. parse() and load() fill
 * the vector. The readers go through findEntry(), which looks only in the first section of the
 * wanted name. set() and remove() edit the vector in memory, and nothing reaches the disk until
 * save() is called. Which section an entry belongs to is not stored but follows from position: it
 * is the nearest header above it.
 */
#include "IniFile.h"

#include "PathHelpers.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

bool holdsLineBreak(std::string_view text) {
    // The length 3 is given because the set includes NUL; built from a plain C string, the view
    // would end before it and NUL bytes would be accepted.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A section name reads back as itself when it has no line break, no ']'
// and no blanks at its ends (those are trimmed on reading).
bool storableSection(std::string_view name) {
    return !name.empty() && !holdsLineBreak(name) && name.find(']') == std::string_view::npos &&
           trimBlanks(name).size() == name.size();
}

// A key reads back as itself when it has no line break and no '=', does not
// look like a header or a comment, and has no blanks at its ends.
bool storableKey(std::string_view key) {
    return !key.empty() && !holdsLineBreak(key) && key.find('=') == std::string_view::npos &&
           key.front() != '[' && key.front() != ';' && key.front() != '#' &&
           trimBlanks(key).size() == key.size();
}

// A line break would start a line of its own. (Blanks at a value's ends are
// written, and lost on reading, as with the Windows profile functions.)
bool storableValue(std::string_view value) { return !holdsLineBreak(value); }

// classify() splits at the first '=', so key must hold none while value may: "a" and "b=c" give
// "a=b=c", which reads back as key "a" and value "b=c".
std::string entryLine(std::string_view key, std::string_view value) {
    std::string line(key);
    line += '=';
    line += value;
    return line;
}

}  // namespace

int leadingDecimal(std::string_view text) {
    bool overflow = false;
    return leadingDecimal(text, &overflow);
}

int leadingDecimal(std::string_view text, bool* overflow) {
    *overflow = false;
    size_t i = 0;
    while (i < text.size() && (isBlank(text[i]) || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    // A negative number may reach the magnitude 2147483648, a positive one only 2147483647, so
    // "-2147483648" is read exactly while "2147483648" saturates and sets the flag.
    const int64_t limit = negative ? -static_cast<int64_t>(INT_MIN) : INT_MAX;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // value is at most limit before this step, so the product stays near 2.1e10, well inside
        // 64 bits. Digits after a saturation exceed the limit again, so the result holds however
        // long the number is.
        value = value * 10 + (text[i] - '0');
        if (value > limit) {
            value = limit;  // saturate; keeps the product in range
            *overflow = true;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

IniFile::Line IniFile::classify(std::string raw) {
    Line line;
    line.raw = std::move(raw);
    // The views below point into line.raw, so raw has to be moved in first; name and value are
    // copied out of them.
    std::string_view text = trimBlanks(line.raw);
    if (text.empty() || text.front() == ';' || text.front() == '#') return line;
    if (text.front() == '[') {
        text.remove_prefix(1);
        size_t close = text.find(']');
        // Text after ']' is ignored, and a header without ']' takes the rest of the line: "[ Main
        // ] x" and "[Main" both open "Main".
        if (close != std::string_view::npos) text = text.substr(0, close);
        line.kind = LineKind::Section;
        line.name.assign(trimBlanks(text));
        return line;
    }
    size_t equals = text.find('=');
    if (equals == std::string_view::npos) return line;
    line.kind = LineKind::Entry;
    line.name.assign(trimBlanks(text.substr(0, equals)));
    line.value.assign(trimBlanks(text.substr(equals + 1)));
    return line;
}

IniFile IniFile::parse(std::string_view text) {
    IniFile file;
    // substr() clamps its length, so a text shorter than three bytes simply does not match.
    if (text.substr(0, 3) == kByteOrderMark) {
        // Kept in the first line's raw text, but not part of what it says.
        size_t end = text.find('\n');
        std::string first(text.substr(0, end));
        if (!first.empty() && first.back() == '\r') first.pop_back();
        // With the mark left on, '[' would not be the first character and a header on this line
        // would be missed. raw then gets the whole line back so that text() writes the mark again.
        Line line = classify(first.substr(3));
        line.raw = first;
        file.lines_.push_back(std::move(line));
        if (end == std::string_view::npos) return file;
        text.remove_prefix(end + 1);
    }
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        // The CR of a CRLF end is dropped here; left in, it would count as part of an entry's
        // value, since trimBlanks() removes only spaces and tabs.
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        file.lines_.push_back(classify(std::string(raw)));
        // Reached by a last line without LF. A text that ends in LF leaves an empty remainder,
        // which stops the loop without adding an empty line.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return file;
}

IniFile IniFile::load(const std::string& path) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return IniFile();
    std::string data;
    char buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) data.append(buffer, n);
    std::fclose(in);
    return parse(data);
}

size_t IniFile::findSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == LineKind::Section && sameName(lines_[i].name, section)) return i;
    }
    return std::string::npos;
}

size_t IniFile::sectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != LineKind::Section) ++i;
    return i;
}

const IniFile::Line* IniFile::findEntry(std::string_view section, std::string_view key) const {
    size_t header = findSection(section);
    if (header == std::string::npos) return nullptr;
    size_t end = sectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        // The pointer leads into lines_ and holds only until lines_ changes; the callers copy or
        // convert the value at once.
        if (lines_[i].kind == LineKind::Entry && sameName(lines_[i].name, key)) return &lines_[i];
    }
    return nullptr;
}

std::optional<std::string> IniFile::find(std::string_view section, std::string_view key) const {
    const Line* entry = findEntry(section, key);
    if (!entry) return std::nullopt;
    return entry->value;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const Line* entry = findEntry(section, key);
    return entry ? entry->value : std::string(defaultValue);
}

int IniFile::readInt(std::string_view section, std::string_view key, int defaultValue) const {
    const Line* entry = findEntry(section, key);
    // "key=" gives defaultValue, but "abc" gives 0 and "12px" gives 12.
    if (!entry || entry->value.empty()) return defaultValue;
    return leadingDecimal(entry->value);
}

int IniFile::readIntInRange(std::string_view section, std::string_view key, int defaultValue,
                            int low, int high) const {
    const Line* entry = findEntry(section, key);
    if (!entry || entry->value.empty()) return defaultValue;
    bool overflow = false;
    const int value = leadingDecimal(entry->value, &overflow);
    // The flag is tested on its own because a saturated number can still lie in the range, for
    // example when high is INT_MAX.
    return overflow || value < low || value > high ? defaultValue : value;
}

bool IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
    if (!storableSection(section) || !storableKey(key) || !storableValue(value)) return false;
    size_t header = findSection(section);
    if (header == std::string::npos) {
        // A blank line sets the new section off, unless there are no lines yet or the last one is
        // already blank.
        if (!lines_.empty() && !trimBlanks(lines_.back().raw).empty()) lines_.push_back(Line());
        lines_.push_back(classify("[" + std::string(section) + "]"));
        lines_.push_back(classify(entryLine(key, value)));
        return true;
    }
    size_t end = sectionEnd(header);
    // Stays just below the header when the section has no entries. With the header at 4, entries
    // at 5 and 6 and a blank line at 7, a new key goes in at 7, ahead of the blank line.
    size_t insertAt = header + 1;
    for (size_t i = header + 1; i < end; ++i) {
        if (lines_[i].kind == LineKind::Entry) {
            if (sameName(lines_[i].name, key)) {
                // The whole line is rebuilt with the caller's spelling of the key: "Width = 5",
                // set through "width" to "7", becomes "width=7".
                lines_[i] = classify(entryLine(key, value));
                return true;
            }
            insertAt = i + 1;
        }
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                  classify(entryLine(key, value)));
    return true;
}

bool IniFile::remove(std::string_view section, std::string_view key) {
    bool removed = false;
    bool inSection = false;
    for (size_t i = 0; i < lines_.size();) {
        const Line& line = lines_[i];
        if (line.kind == LineKind::Section) inSection = sameName(line.name, section);
        if (inSection && line.kind == LineKind::Entry && sameName(line.name, key)) {
            // The next line moves down to index i, so i stays; advancing would skip a duplicate
            // directly below. The reference line must not be used after the erase.
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        } else {
            ++i;
        }
    }
    return removed;
}

std::string IniFile::text() const {
    std::string out;
    for (const Line& line : lines_) {
        out += line.raw;
        out += '\n';
    }
    return out;
}

bool IniFile::save(const std::string& path) const {
    // c_str() would end at an embedded NUL, and the rename would then go to a shorter path than
    // the one asked for.
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    PathParts parts = splitPath(path);
    makeDirectoryChain(parts.folder);

    // mkstemp creates the file exclusively with mode 0600 beside the target,
    // so the rename below stays on one file system.
    std::string temporary = parts.folder + ".Settings-XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable buffer with its own NUL;
    // name.data() is the temporary path from here on.
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return false;
    const std::string data = text();
    bool ok = fchmod(fd, 0600) == 0;
    for (size_t done = 0; ok && done < data.size();) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        // A signal came before anything was written, so the same bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
        } else {
            // write() may take only part of the data; the next round continues behind it.
            done += static_cast<size_t>(n);
        }
    }
    // The data is flushed before the rename so that the final name does not come to stand for
    // contents still waiting to be written. fsync and close stand left of && so that they run even
    // after an earlier failure, and the descriptor is released on either path.
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(name.data(), path.c_str()) == 0;
    if (!ok) unlink(name.data());
    return ok;
}
