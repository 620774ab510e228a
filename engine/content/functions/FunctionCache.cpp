#include "content/functions/FunctionCache.h"

#include "content/functions/PdfFunction.h"

FunctionCache::FunctionCache() = default;

FunctionCache::~FunctionCache() = default;

FunctionCache::Found FunctionCache::find(ObjectRef ref) {
    Found found;
    auto it = index.find(keyOf(ref));
    if (it == index.end()) return found;
    entries.splice(entries.begin(), entries, it->second);
    found.known = true;
    if (PdfFunction* function = it->second->function.get()) found.function = function->copy();
    return found;
}

void FunctionCache::keep(ObjectRef ref, PdfFunction* function) {
    if (!function) return;
    const int64_t bytes = function->heldBytes();
    if (bytes > kMaxEntryBytes) return;
    add(ref, function->copy(), bytes);
}

void FunctionCache::keepFailure(ObjectRef ref) { add(ref, nullptr, kFailureBytes); }

void FunctionCache::add(ObjectRef ref, RefPtr<PdfFunction> function, int64_t bytes) {
    const uint64_t key = keyOf(ref);
    auto it = index.find(key);
    if (it != index.end()) {
        held -= it->second->bytes;
        entries.erase(it->second);
        index.erase(it);
    }
    while (!entries.empty() && held + bytes > kMaxBytes) {
        held -= entries.back().bytes;
        index.erase(keyOf(entries.back().ref));
        entries.pop_back();
    }
    entries.push_front(Entry{ref, std::move(function), bytes});
    index[key] = entries.begin();
    held += bytes;
}
