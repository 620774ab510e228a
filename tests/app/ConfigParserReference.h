// Python's configparser as the reference INI reader: the entries it reads
// from a file, one (section, key, value) per entry, keys in lower case as
// configparser folds them.
#pragma once

#include "support/TestPaths.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>


namespace apptest {

struct ConfigEntry {
    std::string section;
    std::string key;
    std::string value;
};

// False when Debian's Python could not read the file (strictly: a repeated
// section or key is an error).
inline bool readWithConfigParser(const std::string& path, std::vector<ConfigEntry>* entries) {
    const char* program =
        "import configparser, sys\n"
        "p = configparser.ConfigParser(interpolation=None, strict=True)\n"
        "with open(sys.argv[1], encoding='utf-8') as f:\n"
        "    p.read_file(f)\n"
        "for s in p.sections():\n"
        "    for k, v in p.items(s):\n"
        "        sys.stdout.buffer.write(('%s\\t%s\\t%s\\n' % (s, k, v)).encode('utf-8'))\n";
    std::string out;
    if (!qvxtest::runPython(program, {path}, &out)) return false;
    entries->clear();
    for (const std::string& line : qvxtest::splitLines(out)) {
        std::vector<std::string> f = qvxtest::splitTabs(line);
        if (f.size() != 3) return false;
        entries->push_back({f[0], f[1], f[2]});
    }
    return true;
}

}  // namespace apptest
