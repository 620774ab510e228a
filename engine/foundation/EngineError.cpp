/*
 * Gives the hook its empty body, leaving each argument unread.
 */
#include "foundation/EngineError.h"

void engineErrorVa(ErrorKind, int, const char*, FormatArgs) noexcept {}
