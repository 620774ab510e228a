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
constexpr int PageTooLarge = -6;  // a page too large to draw at the chosen resolution
}  // namespace StatusCode

// The word a final code shows ("Completed", "Failed", "Aborted",
// "Path too long", "Page too large"); null for every other code.
inline const char* statusWord(int code) {
    switch (code) {
    case StatusCode::Completed: return "Completed";
    case StatusCode::Failed: return "Failed";
    case StatusCode::Aborted: return "Aborted";
    case StatusCode::PathTooLong: return "Path too long";
    case StatusCode::PageTooLarge: return "Page too large";
    default: return nullptr;
    }
}
