// FileRecord: what the converter knows of one PDF file of the file list, one
// record per list row, records and rows sharing one index.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "postscript/FontProgramSubstitution.h"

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
        failureReason = other.failureReason;
        abortedOutputs = other.abortedOutputs;
        pagesDrawnInPart = other.pagesDrawnInPart;
        pagesLeftOut = other.pagesLeftOut;
        pagesWithoutTransparency = other.pagesWithoutTransparency;
        substitutedFonts = other.substitutedFonts;
        result = other.result;
        doneFor = other.doneFor;
        done.store(other.done.load());
        return *this;
    }

    std::string path;            // full path as added; the first column's text
    int pages = 0;               // page count, kRestricted, or a failed re-open's code
    std::string password;        // the list password when added or successfully re-opened
    std::string outputLocation;  // folder or file the last run wrote for this file
    // Why the last run failed or skipped this file (a FailureReason text),
    // empty when it did not. The run loop that ends the row with "Failed"
    // sets it (FileListPanel::failRow); the row's tooltip and the run log's
    // "[Reason]" line show it. Written by the worker while a run is on;
    // cleared when a run takes the file.
    std::string failureReason;
    // The files a run stopped in the middle of this file had written for
    // it; the next run that takes the file removes them first, so that
    // continuing never leaves a second set beside the first pages.
    std::vector<std::string> abortedOutputs;
    // The pages the last run wrote drawn in part: each needed more work to
    // draw than a page may take, and went in as far as it was drawn (0
    // stands for a page the HTML or text module did not name). A row that
    // completes names them in its note and the log's "[Reason]". Cleared
    // when a run takes the file.
    std::vector<int> pagesDrawnInPart;
    // The pages the last image run left out because they have no area to
    // draw (a crop box of no width or height): no image file can hold
    // them, while every other output writes them as empty pages. A row
    // that completes names them in its note and the log's "[Reason]"; a
    // row none of whose pages had anything to draw fails for that reason.
    // Cleared when a run takes the file.
    std::vector<int> pagesLeftOut;
    // The pages the last run wrote as vector PostScript or EPS without the
    // transparency they use, which PostScript cannot carry. A row that
    // completes shows "Completed (without transparency)" and names them in
    // its note and in a "[Reason]" line of the log of their own. Cleared
    // when a run takes the file.
    std::vector<int> pagesWithoutTransparency;
    // The embedded font programs the last run could not write into
    // PostScript or EPS, each printed in a standard font (or not at all). A
    // row that completes names them in its note and in a "[Reason]" line
    // of their own. Cleared when a run takes the file.
    std::vector<FontProgramSubstitution> substitutedFonts;
    // The final status code (StatusCode) the file's row shows from its last
    // run, 0 while it shows none; the end-of-run summary counts these over
    // the whole list. Written by the worker while a run is on; cleared when
    // a run takes the file and when a new run starts.
    int result = 0;
    // The output type and settings (FileListPanel::outputFingerprint) of
    // the run that took the file last: the file is done only for a run of
    // the same (FileListPanel::isDoneFor). Written with done.
    std::string doneFor;
    // 1 once a run has taken the file (failed files too); 0 when added, when
    // a new run starts and when Stop aborts the file. The worker writes it
    // while the window may read it.
    std::atomic<int> done{0};
};
