// The codes a file-list row's status column shows during and after a run:
// 0 to 99 a percentage, drawn as a bar; 100 and the negative codes below
// end a row with their word. -4 is no status: it marks a file that still
// needs a password ("Restricted" in the Pages column).
#pragma once

namespace StatusCode {
constexpr int Completed = 100;
constexpr int Failed = -2;
constexpr int Aborted = -3;
constexpr int PathTooLong = -5;
// The "ask" policy's question about an existing output file was answered
// Skip (or cancelled) for every output file of the row: nothing was
// written.
constexpr int Skipped = -6;
}  // namespace StatusCode

// What a row shows from the moment a run takes it until its first
// percentage (and, in the HTML and text runs, until its result).
constexpr char kConvertingText[] = "Converting...";

// What a row that completed shows when some of its pages were written drawn
// in part (they needed more work to draw than a page may take): the word
// "Completed" of its final code, marked so that the row stands out. The
// run log's "[State]" line keeps the word, and its "[Reason]" line names
// the pages.
constexpr char kCompletedInPartText[] = "Completed (in part)";
// The same for a row whose vector PostScript or EPS pages were written
// without the transparency they use, which can print very differently
// (content under a soft mask printed unmasked, highlights opaque over their
// text). A row with both shows "Completed (in part, without transparency)".
constexpr char kCompletedWithoutTransparencyText[] = "Completed (without transparency)";
constexpr char kCompletedInPartWithoutTransparencyText[] =
    "Completed (in part, without transparency)";

// The word a final code shows ("Completed", "Failed", "Aborted",
// "Path too long", "Skipped"); null for every other code.
inline const char* statusWord(int code) {
    switch (code) {
    case StatusCode::Completed: return "Completed";
    case StatusCode::Failed: return "Failed";
    case StatusCode::Aborted: return "Aborted";
    case StatusCode::PathTooLong: return "Path too long";
    case StatusCode::Skipped: return "Skipped";
    default: return nullptr;
    }
}
