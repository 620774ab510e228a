// Helpers shared by the font-file tests: an in-memory get-char source that
// counts what it hands out, folder listings and PFB unwrapping.
#pragma once

#include "support/TestPaths.h"

#include <string>
#include <vector>

namespace fontfiletest {

// Delivers the bytes of a string one at a time, then -1 for ever; counts
// the bytes delivered.
struct MemorySource {
    explicit MemorySource(const std::string& d) : data(d) {}
    const std::string& data;
    size_t pos = 0;
};
int memoryCharSource(void* source);

// Running Debian's Python with fontTools and splitting its output: the
// shared test helpers, under the names these tests use.
using qvxtest::haveFontTools;
using qvxtest::runPython;
using qvxtest::splitLines;
using qvxtest::splitTabs;

// The files directly in a folder whose names end with suffix (and are longer
// than it), as folder + "/" + name, sorted; empty when the folder does not
// open.
std::vector<std::string> listFiles(const std::string& dirName, const std::string& suffix);

// The unwrapped contents of a PFB file turned into a PFA: text segments as
// they are, binary segments as hexadecimal lines of 64 digits.
std::string pfbToPfa(const std::string& pfb);

}  // namespace fontfiletest
