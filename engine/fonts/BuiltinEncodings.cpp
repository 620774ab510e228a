// The built-in 8-bit encodings (generated data, see BuiltinEncodings.inc).
#include "fonts/BuiltinEncodings.h"

#include "fonts/BuiltinEncodings.inc"
