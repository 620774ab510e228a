#include "foundation/HashName.h"

uint32_t hashName(const char* name, uint32_t bucketCount) {
    uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        h = 17u * h + *p;
    }
    // A zero count is a caller's error; answer bucket 0 rather than divide by 0.
    return bucketCount ? h % bucketCount : 0;
}

uint32_t hashNameBytes(const char* bytes, int length, uint32_t bucketCount) {
    uint32_t h = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    for (int i = 0; i < length; ++i) {
        h = 17u * h + p[i];
    }
    return bucketCount ? h % bucketCount : 0;
}
