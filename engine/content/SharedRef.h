// Sharing the engine's shared objects (RefPtr, foundation/RefCounted.h).
//
// Colour spaces, functions and patterns are immutable once built; the
// graphics state and the objects built on them share them this way instead
// of duplicating them on every save.
#pragma once

#include <memory>

#include "foundation/RefCounted.h"

// A new reference to object (null stays null).
template <typename T>
RefPtr<T> shareRef(T* object) {
    if (object) object->incRef();
    return RefPtr<T>(object);
}
