// Number readers shared by the CMap, ToUnicode and map-file parsers. They
// read the forms that C's "%x" conversion and atoi accept, without regard to
// the locale and without undefined behaviour on overflow.
#pragma once

#include <cstdint>

namespace cmapnum {

// Like sscanf "%x" over [s, end): leading white space, an optional sign, an
// optional 0x/0X prefix, then hexadecimal digits up to the first other byte.
// The value keeps its low 32 bits (a '-' negates it modulo 2^32). False when
// no digit is found.
bool scanHex(const char* s, const char* end, uint32_t* value);

// Like atoi: leading white space, an optional sign and decimal digits; 0 when
// there are none. Values beyond the int32 range are clamped to it.
int32_t scanDecimal(const char* s);

// Exactly count hexadecimal digits (0-9, A-F, a-f), no prefix or sign; the
// value keeps its low 32 bits. False at the first other byte; a count of 0
// gives 0 and true.
bool hexDigits(const char* chars, int count, uint32_t* value);

}  // namespace cmapnum
