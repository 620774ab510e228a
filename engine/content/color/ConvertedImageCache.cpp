/*
 * Keeps converted image bytes in a size-capped cache keyed by object number, generation and form,
 * after keyOf has decided whether an image may be cached at all.
 */
#include "content/color/ConvertedImageCache.h"

#include <utility>

#include "document/Stream.h"

bool ConvertedImageCache::keyOf(const PdfObject* reference, Stream* stream, ObjectRef* key) {
    if (!reference || !reference->isRef() || !stream) return false;
    PdfDict* dict = stream->dict();
    if (!dict) return false;
    PdfObject space;
    dict->lookupRaw("ColorSpace", &space);
    // Inline-style dictionaries use the short key, tried only when the long one is absent.
    if (space.isNull()) dict->lookupRaw("CS", &space);
    if (space.isName()) return false;
    *key = reference->getRef();
    return true;
}

const std::vector<uint8_t>* ConvertedImageCache::find(ObjectRef key, int form) {
    return kept.find({key.number, key.generation, form});
}

const std::vector<uint8_t>* ConvertedImageCache::keep(ObjectRef key, int form,
                                                      std::vector<uint8_t> bytes) {
    if (int64_t(bytes.size()) > kMaxEntryBytes) return nullptr;
    // Read before bytes is moved from, since a moved-from vector no longer tells its size.
    const int64_t size = int64_t(bytes.size());
    return kept.keep({key.number, key.generation, form}, std::move(bytes), size);
}
