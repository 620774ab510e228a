// Helpers shared by the font-file tests: an in-memory get-char source that
// counts what it hands out, and running Debian's Python with fontTools.
#pragma once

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

// True when /usr/bin/python3 imports fontTools.
bool haveFontTools();

// Runs a Python program with arguments; fills out with its standard output.
// False when it does not exit with 0.
bool runPython(const std::string& program, const std::vector<std::string>& args,
               std::string* out);

std::vector<std::string> splitLines(const std::string& text);
// The files directly in a folder whose names end with suffix (and are longer
// than it), as folder + "/" + name, sorted; empty when the folder does not
// open.
std::vector<std::string> listFiles(const std::string& dirName, const std::string& suffix);
std::vector<std::string> splitTabs(const std::string& line);

// The unwrapped contents of a PFB file turned into a PFA: text segments as
// they are, binary segments as hexadecimal lines of 64 digits.
std::string pfbToPfa(const std::string& pfb);

}  // namespace fontfiletest
