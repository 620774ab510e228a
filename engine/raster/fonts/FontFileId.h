// FontFileId: the identity under which a loaded font file is found again in
// the font engine's cache. The raster device derives its own kind (the PDF
// font's object reference); the font file owns its id.
#pragma once

class FontFileId {
public:
    FontFileId() = default;
    virtual ~FontFileId() = default;
    FontFileId(const FontFileId&) = delete;
    FontFileId& operator=(const FontFileId&) = delete;
    virtual bool matches(const FontFileId* other) const = 0;
};
