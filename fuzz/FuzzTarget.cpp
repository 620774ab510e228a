/*
 * Keeps one list of name and function pairs: registration appends to it and lookup scans it from
 * the front, so the first of two equal names wins.
 */
#include "FuzzTarget.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qvxfuzz {
namespace {

std::vector<std::pair<const char*, TargetFunction>>& targets() {
    // Built on the first call, so static initialisers in other source files can register whatever
    // order they run in.
    static std::vector<std::pair<const char*, TargetFunction>> list;
    return list;
}

}  // namespace

bool registerTarget(const char* name, TargetFunction function) {
    targets().emplace_back(name, function);
    return true;
}

TargetFunction findTarget(const char* name) {
    for (const auto& t : targets()) {
        if (std::strcmp(t.first, name) == 0) return t.second;
    }
    return nullptr;
}

const char* targetNames() {
    static std::string names;
    // Callers get a pointer into this shared string, which the next call rewrites.
    names.clear();
    for (const auto& t : targets()) {
        if (!names.empty()) names += ' ';
        names += t.first;
    }
    return names.c_str();
}

}  // namespace qvxfuzz
