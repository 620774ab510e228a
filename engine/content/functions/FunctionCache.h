// FunctionCache: the functions a document's pages parsed from its indirect
// objects, kept by object reference, so that a function written once and
// used many times (the tint transform of a colour space selected a
// thousand times, the function of a shading painted on every page) is
// read, decoded and paid for once. A later use finds it for a small
// lookup (PageWorkBudget::Load::KeptFunction). An object that did not
// parse as a function for reasons of its own is kept as a failure, so
// that it is neither paid for nor read again.
//
// The cross-reference table of the document owns it (the functions are
// the file's objects, and go with it); PdfFunction::parseElement and
// parseEntry are the only ones that use it. Like the document, it is used
// by the one thread that draws the document's pages (a function's one-entry
// evaluation cache changes as it is evaluated).
//
// The functions kept take at most kMaxBytes together, the least recently
// used dropped first (a function dropped lives on with its users); one
// larger than kMaxEntryBytes is not kept. The largest sampled function a
// parse accepts fits.
#pragma once

#include <cstdint>
#include <utility>

#include "document/PdfObject.h"
#include "foundation/ByteCappedCache.h"
#include "foundation/RefCounted.h"

class PdfFunction;

class FunctionCache {
public:
    static constexpr int64_t kMaxBytes = int64_t(64) << 20;
    static constexpr int64_t kMaxEntryBytes = int64_t(40) << 20;
    // What a remembered failure counts for (its entry's memory).
    static constexpr int64_t kFailureBytes = 96;

    FunctionCache();
    ~FunctionCache();
    FunctionCache(const FunctionCache&) = delete;
    FunctionCache& operator=(const FunctionCache&) = delete;

    // What is kept for an object: nothing, a failure, or a function (one
    // more reference for the caller).
    struct Found {
        bool known = false;
        RefPtr<PdfFunction> function;  // null for a failure
    };
    Found find(ObjectRef ref);
    // Keeps the function (adding a reference) when it fits.
    void keep(ObjectRef ref, PdfFunction* function);
    // Keeps the object as one that does not parse.
    void keepFailure(ObjectRef ref);

    int64_t heldBytes() const { return kept.heldBytes(); }

private:
    // By the object's number and generation; a null function is a failure.
    ByteCappedCache<std::pair<int, int>, RefPtr<PdfFunction>> kept;
};
