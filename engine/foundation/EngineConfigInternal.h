// Helpers shared by the source files of the configuration object: its
// message reporting and the token access of the configuration-file reader.
// Not for use outside EngineConfig*.cpp, KeyBindings.cpp and FontDiscovery.cpp.
#pragma once

#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineError.h"
#include "foundation/PtrList.h"

namespace engineconfig {

// Forwards a formatted configuration message to the test observer, if any.
void notifyConfigMessage(const char* format, FormatArgs args);
bool haveConfigMessageObserver();

// Reports a configuration problem through the diagnostic hook
// (ErrorKind::ConfigError, no position).
template <FormatArgument... Args>
inline void configError(const char* format, const Args&... args) {
    engineError(ErrorKind::ConfigError, -1, format, args...);
    if (haveConfigMessageObserver()) {
        const auto items = makeFormatArgs(args...);
        notifyConfigMessage(format, FormatArgs(items));
    }
}

// Token i of a configuration line.
inline const ByteString* token(const PtrList* tokens, int i) {
    return static_cast<const ByteString*>(tokens->get(i));
}

// True when name can be joined to a configured folder without leaving it:
// not empty, not ".", no "/" or "\\" separator, no NUL byte and no "..".
// Names that come from a PDF file (CMap names, usecmap names, font names)
// are refused otherwise.
bool isPlainFileName(const ByteString* name);

}  // namespace engineconfig
