// FileRecord: what the converter knows of one PDF file of the file list, one
// record per list row, records and rows sharing one index.
#pragma once

#include <atomic>
#include <string>

struct FileRecord {
    // Page count of a file that needs a password the list password did not
    // satisfy (the Pages column shows "Restricted").
    static constexpr int kRestricted = -4;

    FileRecord() = default;
    FileRecord(const FileRecord& other) { *this = other; }
    FileRecord& operator=(const FileRecord& other) {
        path = other.path;
        pages = other.pages;
        password = other.password;
        outputLocation = other.outputLocation;
        done.store(other.done.load());
        return *this;
    }

    std::string path;            // full path as added; the first column's text
    int pages = 0;               // page count, kRestricted, or a failed re-open's code
    std::string password;        // the list password when added or successfully re-opened
    std::string outputLocation;  // folder or file the last run wrote for this file
    // 1 once a run has taken the file (failed files too); 0 when added, when
    // a new run starts and when Stop aborts the file. The worker writes it
    // while the window may read it.
    std::atomic<int> done{0};
};
