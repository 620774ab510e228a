#include "foundation/CommandOptions.h"

#include <cfloat>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

const char kEndOfOptions[] = "--";
const char kInternalTableError[] = "Internal error in arg table\n";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Removes n entries at index i: the later entries move down by n.
void removeEntries(int i, int n, int* argc, const char* argv[]) {
    for (int k = i + n; k < *argc; ++k) argv[k - n] = argv[k];
    *argc -= n;
}

// Decimal value of an integer text that passed isIntegerText. Values outside
// the 32-bit signed range are clamped to its ends.
int32_t integerValue(const char* text) {
    bool negative = false;
    if (*text == '+' || *text == '-') negative = (*text++ == '-');
    long long v = 0;
    for (; isDigit(*text); ++text) {
        if (v <= 2147483648LL) v = v * 10 + (*text - '0');
    }
    if (negative) v = -v;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Decimal value of a number text that passed isNumberText, independent of
// the process locale. A value beyond the range of a double is clamped to the
// largest finite one of its sign.
double numberValue(const char* text) {
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    double v = cLocale ? strtod_l(text, nullptr, cLocale) : 0.0;
    if (v > DBL_MAX) return DBL_MAX;
    if (v < -DBL_MAX) return -DBL_MAX;
    if (v != v) return 0.0;
    return v;
}

}  // namespace

bool isIntegerText(const char* text) {
    if (*text == '+' || *text == '-') ++text;
    while (isDigit(*text)) ++text;
    return *text == '\0';
}

bool isNumberText(const char* text) {
    int digits = 0;
    if (*text == '+' || *text == '-') ++text;
    for (; isDigit(*text); ++text) ++digits;
    if (*text == '.') ++text;
    for (; isDigit(*text); ++text) ++digits;
    if (digits > 0 && (*text == 'e' || *text == 'E')) {
        ++text;
        if (*text == '+' || *text == '-') ++text;
        if (!isDigit(*text)) return false;
        while (isDigit(*text)) ++text;
    }
    return *text == '\0';
}

const OptionDesc* findOptionDesc(const OptionDesc* table, const char* arg) {
    for (const OptionDesc* row = table; row->name; ++row) {
        if (static_cast<int32_t>(row->kind) < 4 && std::strcmp(row->name, arg) == 0) {
            return row;
        }
    }
    return nullptr;
}

bool takeOptionValue(const OptionDesc* desc, int i, int* argc, const char* argv[]) {
    const char* candidate = i + 1 < *argc ? argv[i + 1] : nullptr;
    switch (desc->kind) {
    case OptionKind::Flag:
        *static_cast<int32_t*>(desc->value) = 1;
        removeEntries(i, 1, argc, argv);
        return true;
    case OptionKind::Int:
        if (candidate && isIntegerText(candidate)) {
            *static_cast<int32_t*>(desc->value) = integerValue(candidate);
            removeEntries(i, 2, argc, argv);
            return true;
        }
        removeEntries(i, 1, argc, argv);
        return false;
    case OptionKind::Double:
        if (candidate && isNumberText(candidate)) {
            *static_cast<double*>(desc->value) = numberValue(candidate);
            removeEntries(i, 2, argc, argv);
            return true;
        }
        removeEntries(i, 1, argc, argv);
        return false;
    case OptionKind::String: {
        // A value that does not fit the buffer (with its terminator) is
        // refused like an invalid number rather than silently cut: the option
        // alone is removed, the value stays, and nothing is stored.
        size_t len = candidate ? std::strlen(candidate) : 0;
        if (candidate && desc->size >= 1 && len <= static_cast<size_t>(desc->size - 1)) {
            char* buffer = static_cast<char*>(desc->value);
            std::memcpy(buffer, candidate, len);
            std::memset(buffer + len, 0, static_cast<size_t>(desc->size) - len);
            removeEntries(i, 2, argc, argv);
            return true;
        }
        removeEntries(i, 1, argc, argv);
        return false;
    }
    default:
        // A matched row of negative kind: a fault of the table, not of the
        // arguments. Drop the option and leave the result alone.
        std::fputs(kInternalTableError, stderr);
        removeEntries(i, 1, argc, argv);
        return true;
    }
}

bool parseCommandOptions(const OptionDesc* table, int* argc, const char* argv[]) {
    bool ok = true;
    int i = 1;
    while (i < *argc) {
        if (std::strcmp(argv[i], kEndOfOptions) == 0) {
            removeEntries(i, 1, argc, argv);
            break;
        }
        const OptionDesc* desc = findOptionDesc(table, argv[i]);
        if (!desc) {
            ++i;
            continue;
        }
        if (!takeOptionValue(desc, i, argc, argv)) ok = false;
    }
    return ok;
}
