// The dictionary of a PDF object that may be written either as a dictionary
// or as a stream (functions, shadings, patterns).
#pragma once

#include "document/PdfObject.h"
#include "document/Stream.h"

// The dictionary itself, the stream's dictionary, or null for any other kind.
inline PdfDict* dictionaryOf(const PdfObject* object) {
    if (object->isDict()) return object->getDict();
    if (object->isStream()) return object->getStream()->dict();
    return nullptr;
}
