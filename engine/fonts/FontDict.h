// FontDict: the fonts of one Font resource dictionary (the "Font" entry of a
// resources dictionary), one slot per entry in the dictionary's order, made
// when the FontDict is constructed and found by resource name. It owns its
// fonts; everyone else borrows them while it lives.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "document/PdfObject.h"

class CrossRefTable;
class PageWorkBudget;
class PdfFont;

class FontDict {
public:
    // fontDictRef: the reference of the Font dictionary when the resources
    // hold it by reference, else null. budget (when given) pays for the
    // streams the fonts read as they are made (PdfFont::make); once it is
    // spent no more fonts are made (cut() is then true).
    FontDict(CrossRefTable* xref, const ObjectRef* fontDictRef, PdfDict* fontDict,
             PageWorkBudget* budget = nullptr);
    ~FontDict();
    FontDict(const FontDict&) = delete;
    FontDict& operator=(const FontDict&) = delete;

    // The first font whose resource tag equals name byte for byte, or null.
    // Found through an index, not by walking the slots: a page may select
    // among thousands of entries at every Tf.
    PdfFont* lookup(const char* name) const;

    int getFontCount() const { return static_cast<int>(fonts.size()); }
    // Slot i (0 <= i < getFontCount()); null where no font was made.
    PdfFont* getFont(int i) const { return fonts[static_cast<size_t>(i)].get(); }
    // Whether the page's work ran out while the fonts were made, so that
    // some are missing or were made without what they could not pay for:
    // such a set serves the page that made it and is not kept.
    bool cut() const { return madeCut; }

    // Generation numbers of the ids made up for fonts held directly: those of
    // a Font dictionary held by reference are its object number plus
    // directFontGenerationBase; a font in a direct Font dictionary gets a
    // number from uniqueGenerationBase upwards made from the contents of its
    // font dictionary, so that fonts that differ do not share an id while
    // every FontDict over the same resources gives a font the same one.
    static constexpr int directFontGenerationBase = 100000;
    static constexpr int uniqueGenerationBase = 0x40000000;

private:
    std::vector<std::unique_ptr<PdfFont>> fonts;  // null where a font failed
    // Resource tag -> the first font made under it.
    std::unordered_map<std::string, PdfFont*> byTag;
    bool madeCut = false;
};
