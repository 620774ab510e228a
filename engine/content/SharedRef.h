// Holding one reference of a shared engine object (one derived from
// RefCounted) in a std::unique_ptr: the holder releases its reference when it
// goes away, through releaseRef, so the last holder deletes the object.
//
// Colour spaces, functions and patterns are immutable once built; the
// graphics state and the objects built on them share them this way instead
// of duplicating them on every save.
#pragma once

#include <memory>

#include "foundation/RefCounted.h"

struct RefReleaser {
    template <typename T>
    void operator()(T* object) const {
        releaseRef(object);
    }
};

template <typename T>
using RefPtr = std::unique_ptr<T, RefReleaser>;

// A new reference to object (null stays null).
template <typename T>
RefPtr<T> shareRef(T* object) {
    if (object) object->incRef();
    return RefPtr<T>(object);
}
