// The diagnostic hook through which engine modules report the problems they
// meet (damaged document syntax, unusable configuration lines, files that do
// not open, unimplemented features).
//
// The hook is silent: it shows, logs, counts and stores nothing, reads none
// of its arguments and returns at once. Failures reach callers through
// return values only. It may be called from any thread at any time, before
// or after initEngineStrings().
#pragma once

#include "foundation/ByteString.h"

// The category of a report, passed as a signed 32-bit value 0..7.
enum class ErrorKind : int {
    SyntaxWarning = 0,         // a document problem the engine passes over
    SyntaxError = 1,           // an error in a document's syntax or structure
    ConfigError = 2,           // an unusable configuration-file line or file
    CommandLineError = 3,      // command-line problems
    IOError = 4,               // a file that does not open
    PermissionError = 5,       // permission problems
    UnimplementedFeature = 6,  // a feature the engine does not implement
    InternalError = 7,         // a state the engine's own logic does not expect
};

// The hook proper: kind, position in the input (-1 when there is none), a
// message in the formatter's placeholder syntax and its arguments. Does
// nothing.
void engineErrorVa(ErrorKind kind, int position, const char* format, FormatArgs args) noexcept;

// Reports a problem: engineError(ErrorKind::SyntaxError, pos, "Illegal
// character '{0:c}'", c). The arguments are checked as the formatter's are
// (32-bit integers, characters, C strings, ByteStrings), so a message stays
// formattable should the hook ever format it; nothing is allocated.
template <FormatArgument... Args>
inline void engineError(ErrorKind kind, int position, const char* format,
                        const Args&... args) noexcept {
    const auto items = makeFormatArgs(args...);
    engineErrorVa(kind, position, format, FormatArgs(items));
}
