// NamePattern: the name of an image output file made from a pattern such as
// "$F####". prepare() replaces the '$' placeholders with facts about the
// source file and the current date; format() then turns every run of '#'
// into the page counter, zero-padded to the run's length.
//
// Placeholders, replaced in this order, each everywhere in the text that the
// earlier ones produced (matched exactly; "$f" is not one):
//   $F name without folder and extension   $N name with extension
//   $O extension with its dot              $T type name ("PDF File")
//   $S size in bytes                       $K size in whole KB ("1KB" for 1 to 1023 bytes)
//   $C created, $A accessed, $I modified: local time "MM-DD-YYYY H:MM:SS"
//   $U today "%d%d%d" (year, month, day)   $Y year, $M month, $D day (UTC)
// A value goes into the name with the bytes a file name cannot carry
// replaced (fileNameSafe): a time's ':' and a '/' or '\' never reach the
// name, so a placeholder cannot move the output out of its folder.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

class NamePattern {
public:
    NamePattern() = default;

    // Stores pattern ("$F####" when empty) as the text, reads the facts of
    // the file at sourcePath and replaces the placeholders. The second form
    // takes the current time from now.
    void prepare(std::string_view sourcePath, std::string_view pattern);
    void prepare(std::string_view sourcePath, std::string_view pattern, std::time_t now);

    // The text with every run of '#' replaced by counter: zero-padded to the
    // run's length when that is longer than the counter's "%d" form (a minus
    // sign counts), otherwise in full, never cut.
    std::string format(int counter) const;

    // The prepared text, placeholders replaced and runs of '#' still in it.
    const std::string& text() const { return text_; }

    // The facts as read by the last prepare(), before they are made safe
    // for a file name.
    const std::string& modifiedTime() const { return modified_; }

private:
    void readFileInfo(std::string_view path, std::time_t now);
    static std::string formatFileTime(std::time_t time);
    void substitute();
    static size_t hashRunLength(std::string_view text, size_t start);

    std::string baseName_;   // $F
    std::string fileName_;   // $N
    std::string extension_;  // $O
    std::string typeName_;   // $T
    std::string size_;       // $S
    std::string sizeKb_;     // $K
    std::string created_;    // $C
    std::string accessed_;   // $A
    std::string modified_;   // $I
    std::string today_;      // $U
    std::string year_;       // $Y
    std::string month_;      // $M
    std::string day_;        // $D
    std::string text_;
};
