/*
 * Looks up and stores parsed functions by object number and generation, handing out and taking in
 * references through copy().
 */
#include "content/functions/FunctionCache.h"

#include "content/functions/PdfFunction.h"

FunctionCache::FunctionCache() : kept(kMaxBytes) {}

FunctionCache::~FunctionCache() = default;

FunctionCache::Found FunctionCache::find(ObjectRef ref) {
    Found found;
    RefPtr<PdfFunction>* entry = kept.find({ref.number, ref.generation});
    if (!entry) return found;
    // Set even when the stored pointer is null, so a remembered failure can be told from an object
    // not yet seen.
    found.known = true;
    if (PdfFunction* function = entry->get()) found.function = function->copy();
    return found;
}

void FunctionCache::keep(ObjectRef ref, PdfFunction* function) {
    if (!function) return;
    const int64_t bytes = function->heldBytes();
    if (bytes > kMaxEntryBytes) return;
    kept.keep({ref.number, ref.generation}, function->copy(), bytes);
}

void FunctionCache::keepFailure(ObjectRef ref) {
    kept.keep({ref.number, ref.generation}, RefPtr<PdfFunction>(), kFailureBytes);
}
