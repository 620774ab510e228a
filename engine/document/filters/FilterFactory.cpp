#include "document/filters/FilterFactory.h"

#include <cstring>

#include "document/PdfObject.h"
#include "document/Stream.h"
#include "document/filters/Ascii85DecodeFilter.h"
#include "document/filters/AsciiHexDecodeFilter.h"
#include "document/filters/CcittFaxDecodeFilter.h"
#include "document/filters/DctDecodeFilter.h"
#include "document/filters/FlateDecodeFilter.h"
#include "document/filters/LzwDecodeFilter.h"
#include "document/filters/RunLengthDecodeFilter.h"
#include "imagecodecs/Jbig2Decoder.h"
#include "imagecodecs/Jpeg2000Decoder.h"

namespace {

// Reads one entry of a parameter dictionary; absent entries, entries of
// another kind and parameters that are no dictionary give the default.
class FilterParams {
public:
    explicit FilterParams(const PdfObject* params)
        : dict_(params && params->isDict() ? params->getDict() : nullptr) {}

    int integer(const char* key, int defaultValue) const {
        if (!dict_) return defaultValue;
        PdfObject value;
        dict_->lookup(key, &value);
        return value.isInteger() ? value.getInteger() : defaultValue;
    }

    bool boolean(const char* key, bool defaultValue) const {
        if (!dict_) return defaultValue;
        PdfObject value;
        dict_->lookup(key, &value);
        return value.isBoolean() ? value.getBoolean() : defaultValue;
    }

private:
    PdfDict* dict_;
};

// A positive integer under the key or its abbreviation, or 0.
int positiveEntry(PdfDict* dict, const char* key, const char* abbreviation) {
    PdfObject value;
    dict->lookup(key, &value);
    if (value.isNull()) dict->lookup(abbreviation, &value);
    return value.isInteger() && value.getInteger() > 0 ? value.getInteger() : 0;
}

bool nameIs(const char* name, const char* full, const char* abbreviation) {
    return std::strcmp(name, full) == 0 || (abbreviation && std::strcmp(name, abbreviation) == 0);
}

}  // namespace

Stream* Stream::applyFilters(PdfObject* dict) {
    if (!dict || !dict->isDict()) return this;
    PdfDict* d = dict->getDict();

    PdfObject filter;
    d->lookup("Filter", &filter);
    if (filter.isNull()) d->lookup("F", &filter);
    PdfObject params;
    d->lookup("DecodeParms", &params);
    if (params.isNull()) d->lookup("DP", &params);
    // An image's own size bounds what its decoders may set aside.
    const int declaredWidth = positiveEntry(d, "Width", "W");
    const int declaredHeight = positiveEntry(d, "Height", "H");

    Stream* top = this;
    if (filter.isName()) {
        top = createDecoder(filter.getName(), this, &params, declaredWidth, declaredHeight);
    } else if (filter.isArray()) {
        PdfArray* filters = filter.getArray();
        for (int i = 0; i < filters->getLength(); ++i) {
            if (i == kMaxFilterChainLength) {
                // Too deep a chain: the rest reads as an unknown filter.
                top = new EmptyStream(top);
                break;
            }
            PdfObject element;
            filters->get(i, &element);
            PdfObject p;
            if (params.isArray())
                params.getArray()->get(i, &p);
            else
                p.initNull();
            if (element.isName())
                top = createDecoder(element.getName(), top, &p, declaredWidth, declaredHeight);
            else
                top = new EmptyStream(top);
        }
    }
    return top;
}

Stream* Stream::createDecoder(const char* name, Stream* source, PdfObject* params,
                              int declaredWidth, int declaredHeight) {
    const FilterParams p(params);
    if (nameIs(name, "ASCIIHexDecode", "AHx")) return new AsciiHexDecodeFilter(source);
    if (nameIs(name, "ASCII85Decode", "A85")) return new Ascii85DecodeFilter(source);
    if (nameIs(name, "LZWDecode", "LZW"))
        return new LzwDecodeFilter(source, p.integer("Predictor", 1), p.integer("Columns", 1),
                                   p.integer("Colors", 1), p.integer("BitsPerComponent", 8),
                                   p.integer("EarlyChange", 1));
    if (nameIs(name, "RunLengthDecode", "RL")) return new RunLengthDecodeFilter(source);
    if (nameIs(name, "CCITTFaxDecode", "CCF"))
        return new CcittFaxDecodeFilter(source, p.integer("K", 0), p.boolean("EndOfLine", false),
                                        p.boolean("EncodedByteAlign", false),
                                        p.integer("Columns", 1728), p.integer("Rows", 0),
                                        p.boolean("EndOfBlock", true), p.boolean("BlackIs1", false));
    if (nameIs(name, "DCTDecode", "DCT"))
        return new DctDecodeFilter(source, p.integer("ColorTransform", -1), declaredWidth,
                                   declaredHeight);
    if (nameIs(name, "JBIG2Decode", nullptr)) {
        PdfObject globals;
        if (params && params->isDict()) params->getDict()->lookup("JBIG2Globals", &globals);
        return new Jbig2Decoder(source, &globals);
    }
    // JPEG 2000 data describe themselves: the parameters are not used.
    if (std::strcmp(name, "JPXDecode") == 0) return new Jpeg2000Decoder(source);
    if (nameIs(name, "FlateDecode", "Fl"))
        return new FlateDecodeFilter(source, p.integer("Predictor", 1), p.integer("Columns", 1),
                                     p.integer("Colors", 1), p.integer("BitsPerComponent", 8));
    return new EmptyStream(source);
}
