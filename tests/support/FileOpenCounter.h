// FileOpenCounter: counts how often a file is opened (by anyone in the
// process) while the counter lives, through Linux's inotify: so that a test
// can see how often the engine reads a font file without the engine
// telling it.
#pragma once

#include <string>

namespace qvxtest {

class FileOpenCounter {
public:
    explicit FileOpenCounter(const std::string& path);
    ~FileOpenCounter();
    FileOpenCounter(const FileOpenCounter&) = delete;
    FileOpenCounter& operator=(const FileOpenCounter&) = delete;

    // False when the file cannot be watched.
    bool watching() const { return watch >= 0; }
    // The opens seen so far (opens while the file is open already may be
    // counted as one).
    int opens();

private:
    int fd = -1;
    int watch = -1;
    int seen = 0;
};

}  // namespace qvxtest
