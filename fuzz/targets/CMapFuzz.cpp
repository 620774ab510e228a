// Embedded CMaps and ToUnicode CMaps over arbitrary text, then lookups of
// codes taken from the same bytes.
#include <memory>

#include "FuzzTarget.h"

#include "document/MemorySourceStream.h"
#include "fonts/CMap.h"
#include "fonts/CodeToUnicodeMap.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"

QVX_FUZZ_TARGET(cmap) {
    if (size > (1u << 20)) return 0;
    // Only MemoryException counts as a normal outcome; any other exception leaves the target and
    // ends the run as a crash.
    try {
        const ByteString collection("Adobe-Japan1");
        std::unique_ptr<MemorySourceStream> stream(new MemorySourceStream(
            reinterpret_cast<const char*>(data), 0, static_cast<uint32_t>(size), nullptr));
        stream->reset();
        RefPtr<CMap> cmap = CMap::parseFromStream(&collection, stream.get());
        if (!cmap) return 0;
        // Walk the input as a string of codes.
        size_t pos = 0;
        while (pos < size) {
            // A lookup is offered at most four bytes and never more than remain: 4 when 6 are
            // left, 3 when 3 are left.
            uint32_t code = 0;
            int used = 0;
            (void)cmap->lookupCid(data + pos, static_cast<int>(size - pos > 4 ? 4 : size - pos),
                                  &code, &used);
            // A lookup that uses no bytes still advances by one, otherwise the loop would not end.
            pos += used > 0 ? static_cast<size_t>(used) : 1;
        }
    } catch (const MemoryException&) {
    }
    return 0;
}

QVX_FUZZ_TARGET(tounicode) {
    // The first byte chooses the code width, so an empty input has nothing to run. A first byte of
    // 4 gives 4 % 3 = 1, which selects 16.
    if (size < 1 || size > (1u << 20)) return 0;
    static const int widths[] = {8, 16, 24};
    try {
        const ByteString text(reinterpret_cast<const char*>(data) + 1, static_cast<int>(size - 1));
        RefPtr<CodeToUnicodeMap> map =
            CodeToUnicodeMap::parseToUnicodeCMap(&text, widths[data[0] % 3]);
        uint32_t out[8];
        // Caps the walk over the direct codes at 70000, whatever count the map reports.
        const int direct = map->directCount < 70000 ? map->directCount : 70000;
        for (int code = 0; code < direct; ++code) (void)map->lookup(static_cast<uint32_t>(code), out, 8);
        // Pairs are read high byte first and include the width byte: 0x01 0x41 looks up 0x0141. An
        // odd last byte is left out.
        for (size_t i = 0; i + 2 <= size; i += 2)
            (void)map->lookup(static_cast<uint32_t>(data[i] << 8 | data[i + 1]), out, 8);
    } catch (const MemoryException&) {
    }
    return 0;
}
