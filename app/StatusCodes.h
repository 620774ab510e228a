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

// What a row of the module runs (HTML, text) shows while its module works.
constexpr char kConvertingText[] = "Converting...";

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
