// Diagnostics of the fonts layer: every report goes to the engine's silent
// diagnostic hook, and, for tests, to an observer that sees each message
// formatted. The observer is off (null) in the product.
#pragma once

#include "foundation/ByteString.h"
#include "foundation/EngineError.h"

using FontsMessageObserver = void (*)(ErrorKind kind, const ByteString* message, void* context);

// Installs the observer process-wide (null turns it off).
void setFontsMessageObserver(FontsMessageObserver observer, void* context);

namespace fontsdiag {

bool haveObserver();
void notify(ErrorKind kind, const char* format, FormatArgs args);

}  // namespace fontsdiag

// Reports a problem with the data of a font, a CMap or a map file (position
// -1: these have no position in the document).
template <FormatArgument... Args>
inline void fontsError(ErrorKind kind, const char* format, const Args&... args) {
    engineError(kind, -1, format, args...);
    if (fontsdiag::haveObserver()) {
        const auto items = makeFormatArgs(args...);
        fontsdiag::notify(kind, format, FormatArgs(items));
    }
}
