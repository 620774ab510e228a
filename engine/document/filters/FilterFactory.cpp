/*
 * Builds the stack of decoders through which a stream's data are read. applyFilters looks up the
 * filter names, their parameters and the image size in the dictionary, then calls createDecoder
 * once per name; each call wraps the current top of the chain in a new decoder. The first name
 * therefore sits next to the raw data, and the last one is what the caller reads from. Ownership
 * moves along as a raw pointer: each step releases the top into the next decoder, so one pointer
 * at the end owns the whole chain.
 */
#include "document/filters/FilterFactory.h"

#include <cstring>
#include <memory>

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

    // Only the kind is checked, not the range: a Columns of -5 reaches the decoder as -5.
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
    // Borrowed from the params object, which must outlive this reader; null makes every read give
    // its default.
    PdfDict* dict_;
};

// A positive integer under the key or its abbreviation, or 0.
int positiveEntry(PdfDict* dict, const char* key, const char* abbreviation) {
    PdfObject value;
    dict->lookup(key, &value);
    // The abbreviation counts only when the full key gives null. A Width of the wrong kind, or one
    // that is zero or negative, gives 0 without a look at W.
    if (value.isNull()) dict->lookup(abbreviation, &value);
    return value.isInteger() && value.getInteger() > 0 ? value.getInteger() : 0;
}

// A null abbreviation marks a filter without a short form, as JBIG2Decode; it is tested first
// because strcmp must not get a null pointer.
bool nameIs(const char* name, const char* full, const char* abbreviation) {
    return std::strcmp(name, full) == 0 || (abbreviation && std::strcmp(name, abbreviation) == 0);
}

}  // namespace

// The caller must go on with the returned pointer and drop its own, since this stream may now
// belong to a decoder. It must have been created with new, because a failure deletes it.
Stream* Stream::applyFilters(PdfObject* dict) {
    if (!dict || !dict->isDict()) return this;
    // The chain takes this stream over: when building it fails, what was
    // built goes, this stream included.
    std::unique_ptr<Stream> top(this);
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

    if (filter.isName()) {
        // The parameters go in as they are: an array beside a single name is no dictionary, so the
        // decoder gets its defaults.
        top = createDecoder(filter.getName(), top.release(), &params, declaredWidth,
                            declaredHeight);
    } else if (filter.isArray()) {
        PdfArray* filters = filter.getArray();
        for (int i = 0; i < filters->getLength(); ++i) {
            // Indexes 0 to 15 have made their decoders by now; an array of exactly 16 names ends
            // without coming here.
            if (i == kMaxFilterChainLength) {
                // Too deep a chain: the rest reads as an unknown filter.
                top.reset(new EmptyStream(top.release()));
                break;
            }
            PdfObject element;
            filters->get(i, &element);
            PdfObject p;
            // Parameters pair with filters by index. A lone dictionary beside a filter array is
            // applied to none of them.
            if (params.isArray())
                params.getArray()->get(i, &p);
            else
                p.initNull();
            if (element.isName())
                top = createDecoder(element.getName(), top.release(), &p, declaredWidth,
                                    declaredHeight);
            else
                top.reset(new EmptyStream(top.release()));
        }
    }
    return top.release();
}

// The parameters are read first; the decoder then takes source over in its
// constructor (its base releases it when the constructor fails), and source
// is released here when anything fails before that.
std::unique_ptr<Stream> Stream::createDecoder(const char* name, Stream* source, PdfObject* params,
                                              int declaredWidth, int declaredHeight) {
    std::unique_ptr<Stream> owned(source);
    const FilterParams p(params);
    if (nameIs(name, "ASCIIHexDecode", "AHx")) return std::make_unique<AsciiHexDecodeFilter>(owned.release());
    if (nameIs(name, "ASCII85Decode", "A85")) return std::make_unique<Ascii85DecodeFilter>(owned.release());
    if (nameIs(name, "LZWDecode", "LZW")) {
        // The constructor takes these as plain integers in the order predictor, columns, colors,
        // bits; swapping two would still compile.
        const int predictor = p.integer("Predictor", 1), columns = p.integer("Columns", 1);
        const int colors = p.integer("Colors", 1), bits = p.integer("BitsPerComponent", 8);
        const int earlyChange = p.integer("EarlyChange", 1);
        return std::make_unique<LzwDecodeFilter>(owned.release(), predictor, columns, colors, bits, earlyChange);
    }
    if (nameIs(name, "RunLengthDecode", "RL")) return std::make_unique<RunLengthDecodeFilter>(owned.release());
    if (nameIs(name, "CCITTFaxDecode", "CCF")) {
        const int k = p.integer("K", 0);
        const bool endOfLine = p.boolean("EndOfLine", false);
        const bool byteAlign = p.boolean("EncodedByteAlign", false);
        // The image's declared width is no fallback here: without Columns the decoder gets 1728,
        // whatever Width says.
        const int columns = p.integer("Columns", 1728), rows = p.integer("Rows", 0);
        const bool endOfBlock = p.boolean("EndOfBlock", true);
        const bool blackIs1 = p.boolean("BlackIs1", false);
        return std::make_unique<CcittFaxDecodeFilter>(owned.release(), k, endOfLine, byteAlign, columns, rows,
                                        endOfBlock, blackIs1);
    }
    if (nameIs(name, "DCTDecode", "DCT")) {
        // -1 stands for "not given", the value DctReconstruction::decideColorTransform replaces by
        // its own choice; an explicit 0 or 1 is kept there.
        const int colorTransform = p.integer("ColorTransform", -1);
        return std::make_unique<DctDecodeFilter>(owned.release(), colorTransform, declaredWidth, declaredHeight);
    }
    if (nameIs(name, "JBIG2Decode", nullptr)) {
        PdfObject globals;
        if (params && params->isDict()) params->getDict()->lookup("JBIG2Globals", &globals);
        // globals is a local that ends with this return, so the decoder has to take what it needs
        // from it during construction.
        return std::make_unique<Jbig2Decoder>(owned.release(), &globals);
    }
    // JPEG 2000 data describe themselves: the parameters are not used.
    if (std::strcmp(name, "JPXDecode") == 0) return std::make_unique<Jpeg2000Decoder>(owned.release());
    if (nameIs(name, "FlateDecode", "Fl")) {
        // With the default predictor of 1 the filter makes no PixelPredictor, and columns, colors
        // and bits have no effect.
        const int predictor = p.integer("Predictor", 1), columns = p.integer("Columns", 1);
        const int colors = p.integer("Colors", 1), bits = p.integer("BitsPerComponent", 8);
        return std::make_unique<FlateDecodeFilter>(owned.release(), predictor, columns, colors, bits);
    }
    // The unknown filter's source still goes into the EmptyStream, so it is freed with the chain
    // like any other.
    return std::make_unique<EmptyStream>(owned.release());
}
