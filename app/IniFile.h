// IniFile: an INI text held as its lines, read and changed by section and key.
//
// Reading: "[name]" lines open sections; "key=value" lines inside a section
// are entries, key and value with blanks (space, tab) at both ends removed;
// lines that start with ';' or '#', lines without '=' and entries before the
// first section are passed over. Section and key names match without regard
// to ASCII case; the first matching section and, in it, the first matching
// key count. A UTF-8 byte-order mark before the first line is ignored.
//
// Writing: set() replaces the value of an existing entry in place, or adds
// the entry after the last entry of its section, or adds the section with
// the entry at the end. Every other line is kept byte for byte. A value that
// would spill into a line of its own (CR, LF or NUL) or a name that would
// read back as something else is refused; blanks at a value's ends are
// written and, as with every entry, dropped on reading. save() writes the whole text with
// LF line ends through a new file of mode 0600 that replaces the old one, so
// a reader sees either the old or the new file and never a mix.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class IniFile {
public:
    IniFile() = default;

    // The text of a file; an empty IniFile when the file cannot be read.
    static IniFile load(const std::string& path);
    static IniFile parse(std::string_view text);

    // The entry's value, or nothing when section or key is missing.
    std::optional<std::string> find(std::string_view section, std::string_view key) const;

    // The entry's value, or defaultValue when section or key is missing.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;

    // The leading decimal number of the entry's value (optional sign, then
    // digits; blanks before it skipped), saturated to the int range: 0 when
    // the value does not start with a number, defaultValue when the entry is
    // missing or its value is empty.
    int readInt(std::string_view section, std::string_view key, int defaultValue) const;
    // As readInt, but defaultValue also when the number does not fit the
    // int range or lies outside low..high.
    int readIntInRange(std::string_view section, std::string_view key, int defaultValue, int low,
                       int high) const;

    // Adds or replaces one entry (see above). False, with nothing changed,
    // when the section name, key or value cannot be stored.
    bool set(std::string_view section, std::string_view key, std::string_view value);

    // Removes every entry of key in every section of that name. True when
    // one was removed.
    bool remove(std::string_view section, std::string_view key);

    // The whole text, each line ending with LF.
    std::string text() const;

    // Writes text() to path (see above), creating missing folders along the
    // path. False when the file could not be written; the old file is then
    // unchanged.
    bool save(const std::string& path) const;

private:
    enum class LineKind { Other, Section, Entry };
    struct Line {
        std::string raw;
        LineKind kind = LineKind::Other;
        std::string name;    // section name or key, trimmed
        std::string value;   // entry value, trimmed
    };

    static Line classify(std::string raw);
    // Index of the first section header named section, or npos.
    size_t findSection(std::string_view section) const;
    // One past the last line that belongs to the section whose header is at
    // index header (the next header's index, or the line count).
    size_t sectionEnd(size_t header) const;
    const Line* findEntry(std::string_view section, std::string_view key) const;

    std::vector<Line> lines_;
};

// The leading decimal number of text as the C library's atoi reads it
// (blanks, an optional sign, digits up to the first other byte; 0 without
// digits), saturated to the int range instead of overflowing.
int leadingDecimal(std::string_view text);
// As leadingDecimal; *overflow tells whether the number had to be saturated.
int leadingDecimal(std::string_view text, bool* overflow);
