/*
 * Supplies font bytes to the tests, lists font folders and unwraps PFB data. The byte source walks
 * a string through a cursor that lives in the caller's struct, the listing is sorted because
 * readdir promises no order, and the PFB walk ends quietly at the first segment that is not
 * complete text or binary.
 */
#include "FontFileTestUtil.h"

#include "support/TestPaths.h"

#include <dirent.h>

#include <algorithm>

namespace fontfiletest {

int memoryCharSource(void* source) {
    MemorySource* s = static_cast<MemorySource*>(source);
    if (s->pos >= s->data.size()) return -1;
    // Without the cast a byte of 0xFF would come back as -1 where char is signed, and look like
    // the end of the data.
    return static_cast<unsigned char>(s->data[s->pos++]);
}

std::vector<std::string> listFiles(const std::string& dirName, const std::string& suffix) {
    std::vector<std::string> files;
    DIR* d = opendir(dirName.c_str());
    if (!d) return files;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            files.push_back(dirName + "/" + name);
        }
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    return files;
}

std::string pfbToPfa(const std::string& pfb) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    size_t q = 0;
    while (q + 6 <= pfb.size() && static_cast<unsigned char>(pfb[q]) == 0x80) {
        int type = static_cast<unsigned char>(pfb[q + 1]);
        if (type != 1 && type != 2) break;
        size_t len = 0;
        // The length is stored low byte first, so the loop starts at the highest: 00 02 00 00
        // gives 512.
        for (int i = 3; i >= 0; --i) len = (len << 8) | static_cast<unsigned char>(pfb[q + 2 + i]);
        if (len > pfb.size() - q - 6) break;
        const std::string seg = pfb.substr(q + 6, len);
        if (type == 1) {
            out += seg;
        } else {
            for (size_t i = 0; i < seg.size(); ++i) {
                unsigned char c = static_cast<unsigned char>(seg[i]);
                out += hex[c >> 4];
                out += hex[c & 15];
                if (i % 32 == 31) out += '\n';
            }
            out += '\n';
        }
        q += 6 + len;
    }
    return out;
}

}  // namespace fontfiletest
