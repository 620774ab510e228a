// RunLog: the tagged lines of one conversion run ("[Time]", "[Input]",
// "[Output]", "[State]"), collected in memory while the run goes on and
// appended at its end to the daily log file "Quorivex_YYYY_MM_DD.log".
//
// Each line is "tag: text" ending in CR LF. Names come from the file system
// and may hold any byte but '/' and NUL: control characters in a tag or a
// text are written escaped ("\n", "\r", "\t", else "\xHH"), and a
// backslash as "\\", so that every line of the log is one the program wrote
// and an escape is never mistaken for a name's own characters. The run's
// worker appends and flushes; a mutex keeps a line whole should another
// thread append too.
#pragma once

#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

class RunLog {
public:
    void append(std::string_view tag, std::string_view text);
    // text with its control characters and backslashes escaped as above.
    static std::string escaped(std::string_view text);
    std::string text() const;

    // When enabled, appends the collected text unchanged to the daily log
    // file of the day of now in folder (created with its parents; an empty
    // folder stands for the default log folder, applicationDataFolder()).
    // In every case the collected text is emptied. A file that does not
    // open drops the lines silently. Returns the path written, else empty.
    std::string flush(bool enabled, std::string folder, std::time_t now);

    // Local time as "2011/03/07 9:05:02" (hour without a leading zero).
    static std::string formatTime(std::time_t time);
    // "Quorivex_2011_03_07.log" for the local day of time.
    static std::string dailyFileName(std::time_t time);

private:
    mutable std::mutex mutex_;
    std::string text_;
};
