#include "content/color/ConvertedImageCache.h"

#include <utility>

#include "document/Stream.h"

bool ConvertedImageCache::keyOf(const PdfObject* reference, Stream* stream, ObjectRef* key) {
    if (!reference || !reference->isRef() || !stream) return false;
    PdfDict* dict = stream->dict();
    if (!dict) return false;
    PdfObject space;
    dict->lookupRaw("ColorSpace", &space);
    if (space.isNull()) dict->lookupRaw("CS", &space);
    if (space.isName()) return false;
    *key = reference->getRef();
    return true;
}

int64_t ConvertedImageCache::heldBytes() const {
    int64_t total = 0;
    for (const Entry& e : entries) total += int64_t(e.bytes.size());
    return total;
}

const std::vector<uint8_t>* ConvertedImageCache::find(ObjectRef key, int form) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->key.number == key.number && it->key.generation == key.generation && it->form == form) {
            entries.splice(entries.begin(), entries, it);
            return &entries.front().bytes;
        }
    }
    return nullptr;
}

const std::vector<uint8_t>* ConvertedImageCache::keep(ObjectRef key, int form,
                                                      std::vector<uint8_t> bytes) {
    if (int64_t(bytes.size()) > kMaxEntryBytes) return nullptr;
    entries.push_front(Entry{key, form, std::move(bytes)});
    int64_t total = heldBytes();
    while (total > kMaxBytes && entries.size() > 1) {
        total -= int64_t(entries.back().bytes.size());
        entries.pop_back();
    }
    return &entries.front().bytes;
}
