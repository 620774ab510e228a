// Table-driven parsing of an argument vector.
//
// A caller describes its options in an array of OptionDesc rows ending with a
// row whose name is null. parseCommandOptions stores the value of every option
// it recognises, removes each recognised option and its value from the vector
// and leaves the remaining (positional) arguments at the front, in order.
// A value is always the separate argument that follows its option; "--" ends
// the options. The parser prints no usage text.
#pragma once

#include <cstdint>

enum class OptionKind : int32_t {
    Flag = 0,    // no value; stores the 32-bit integer 1
    Int = 1,     // next argument, an integer text; stores a 32-bit integer
    Double = 2,  // next argument, a number text; stores a double
    String = 3,  // next argument, any text; copied into a buffer of `size` bytes
};
// A row whose kind is 4 or more is never matched; a row with a negative kind
// is matched but has no value handling (an internal error of the table).

struct OptionDesc {
    const char* name;   // the whole argument text selecting this row, case-sensitive
    OptionKind kind;
    void* value;        // int32_t*, double* or a char buffer of `size` bytes
    int32_t size;       // String only: buffer size, terminator included
    const char* usage;  // one-line description; not read by the parser
};

// Parses argv[1 .. *argc - 1] in place (argv[0] is never examined) and lowers
// *argc by the number of entries removed. True when every recognised option
// of kind Int, Double or String found a valid value.
bool parseCommandOptions(const OptionDesc* table, int* argc, const char* argv[]);

// The first row whose name equals arg and whose kind is below 4, or null.
const OptionDesc* findOptionDesc(const OptionDesc* table, const char* arg);

// Handles the option at index i that matched desc: stores its value and
// removes what it consumed. True when the value was found and valid.
bool takeOptionValue(const OptionDesc* desc, int i, int* argc, const char* argv[]);

// An optional sign followed by digits only (possibly none).
bool isIntegerText(const char* text);
// An optional sign, digits, an optional point, digits, and an exponent that
// needs at least one mantissa digit and one exponent digit.
bool isNumberText(const char* text);
