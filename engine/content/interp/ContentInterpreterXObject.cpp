// External objects (ISO 32000-1, 8.8 to 8.10): "Do" with image, form and
// PostScript XObjects, image parameters and masks (8.9.5, 8.9.6, 11.6.5.3),
// inline images ("BI" ... "ID" ... "EI", 8.9.7), form XObjects and
// annotation appearances (12.5.5) drawn into their rectangle.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "content/color/ColorSpace.h"
#include "content/color/DeviceColorSpaces.h"
#include "content/color/ImageColorMap.h"
#include "document/Annotation.h"
#include "content/interp/ContentArrays.h"
#include "content/interp/ContentInterpreter.h"
#include "content/interp/ResourceScope.h"
#include "content/state/GraphicsState.h"
#include "document/MemorySourceStream.h"
#include "document/NestedSourceStream.h"
#include "document/OptionalContent.h"
#include "document/PdfDocument.h"
#include "document/PdfObjectParser.h"
#include "document/PdfTokenizer.h"
#include "document/Stream.h"
#include "document/filters/DctDecodeFilter.h"
#include "document/security/DecryptingStream.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineError.h"
#include "foundation/Memory.h"

namespace {

// An image dictionary entry under its full key, or under its inline
// abbreviation when the full key is absent.
PdfObject* lookupImageKey(PdfDict* dict, const char* full, const char* abbreviation,
                          PdfObject* out) {
    if (dict->lookup(full, out)->isNull()) dict->lookup(abbreviation, out);
    return out;
}

bool positiveInteger(const PdfObject& value) { return value.isInteger() && value.getInteger() > 0; }

// A form's decoded content kept in memory, which the stream holds for as
// long as any reader holds the stream.
class KeptContentStream : public MemorySourceStream {
public:
    KeptContentStream(std::shared_ptr<const std::string> bytes, PdfObject* dict)
        : MemorySourceStream(bytes->data(), 0, static_cast<uint32_t>(bytes->size()), dict),
          bytes_(std::move(bytes)) {}

private:
    std::shared_ptr<const std::string> bytes_;
};

// The decoded bytes of an image of height rows, each of width samples of
// bitsPerPixel bits (all products in 64 bits: width and height are positive
// ints, bitsPerPixel at most 32 x 16).
// The bytes of an image's data; a size past 64 bits (a crafted Width and
// Height near 2^31 at 16 bits a component) is taken as the most there is,
// which no page can afford.
int64_t imageDataBytes(int width, int height, int64_t bitsPerPixel) {
    const int64_t rowBytes = (static_cast<int64_t>(width) * bitsPerPixel + 7) / 8;
    int64_t bytes;
    if (__builtin_mul_overflow(static_cast<int64_t>(height), rowBytes, &bytes)) return INT64_MAX;
    return bytes;
}

// Reads and drops the bytes of hidden image data: height rows of rowBytes,
// counted in 64 bits, stopping at the end of the data.
void drainImageData(Stream* stream, int height, int64_t rowBytes) {
    stream->reset();
    const int64_t total = static_cast<int64_t>(height) * rowBytes;
    char buffer[4096];
    for (int64_t left = total; left > 0;) {
        const int chunk = left < static_cast<int64_t>(sizeof buffer) ? static_cast<int>(left)
                                                                     : static_cast<int>(sizeof buffer);
        const int n = stream->readBlock(buffer, chunk);
        if (n <= 0) break;
        left -= n;
    }
    stream->close();
}

// Whether a JPEG 2000 image has no samples at all because its decoder
// refused the code stream (and said why). Such an image is left out of the
// page, so that what lies beneath it shows, rather than drawn as a rectangle
// of zero samples. The stream stays reset: the device's own reset serves the
// decoded image again from the start without decoding it twice.
bool refusedJpxImage(Stream* stream) {
    if (stream->kind() != StreamCodecKind::Jpx) return false;
    stream->reset();
    if (stream->peekChar() >= 0) return false;
    stream->close();
    return true;
}

// Whether an image XObject's stream holds no data at all (a "Length" of 0
// with "endstream" right after it). Such an image is left out of the page,
// so that what lies beneath it shows, rather than drawn as a rectangle of
// missing samples, which would come out black. Only the stored bytes are
// looked at: nothing is decoded.
bool imageHasNoData(Stream* stream) {
    SourceStream* stored = stream->sourceStream();
    if (!stored) return false;
    stored->reset();
    const bool empty = stored->peekChar() < 0;
    stored->close();
    return empty;
}

// A colour space value: a name found in the resources is replaced by its
// definition first.
RefPtr<ColorSpace> parseImageColorSpace(const ResourceScope* resources, PdfObject* value,
                                        PageWorkBudget* budget) {
    if (value->isName()) {
        PdfObject found;
        resources->findColorSpace(value->getName(), &found);
        if (!found.isNull()) *value = std::move(found);
    }
    return ColorSpace::parse(value, 0, budget);
}

// The decode array's verdict on a mask: inverted when its first element is
// the number 1. False (with *ok false) for a value that is neither an array
// nor null.
bool maskInvert(const PdfObject& decode, bool* ok) {
    if (decode.isNull()) return false;
    if (!decode.isArray()) {
        *ok = false;
        return false;
    }
    PdfObject first;
    decode.getArray()->get(0, &first);
    return first.isNumber() && first.getNumber() == 1;
}

// Reads a stream from its start into *out, as long as it stays within limit
// bytes: false when it is longer (*out then holds only its start).
bool readUpTo(Stream* stream, size_t limit, std::string* out) {
    stream->reset();
    char block[4096];
    bool whole = true;
    for (int n; (n = stream->readBlock(block, sizeof block)) > 0;) {
        if (out->size() + size_t(n) > limit) {
            whole = false;
            break;
        }
        out->append(block, size_t(n));
    }
    stream->close();
    return whole;
}

// The page's budget lent to the JPEG decoders of an image's stream while
// the image is drawn: one coded in several scans is decoded whole at its
// reset, and pays for its scans before it decodes each
// (DctDecoder::setWorkBudget), whichever device reads it. Taken back when
// the draw ends: the stream may outlive the page. Made after whatever
// holds the stream, so that it goes first.
class DecodersPaidFrom {
public:
    explicit DecodersPaidFrom(PageWorkBudget* budget) : budget_(budget) {}
    ~DecodersPaidFrom() { lend(stream_, nullptr); }
    DecodersPaidFrom(const DecodersPaidFrom&) = delete;
    DecodersPaidFrom& operator=(const DecodersPaidFrom&) = delete;
    void lendTo(Stream* stream) {
        lend(stream_, nullptr);
        stream_ = stream;
        lend(stream_, budget_);
    }

private:
    // The chain is walked as far as its filter list goes, and no further.
    static void lend(Stream* stream, PageWorkBudget* budget) {
        int depth = 0;
        for (Stream* s = stream; s && depth < 64; s = s->nextStream(), ++depth) {
            if (auto* dct = dynamic_cast<DctDecodeFilter*>(s)) dct->setWorkBudget(budget);
        }
    }
    PageWorkBudget* budget_;
    Stream* stream_ = nullptr;
};

}  // namespace

void ContentInterpreter::resolveXObject(const PdfObject& entry, PdfObject* out) {
    if (!entry.isRef()) {
        entry.copy(out);
        return;
    }
    const ObjectRef ref = entry.getRef();
    for (size_t i = 0; i < keptXObjects.size(); ++i) {
        if (keptXObjects[i].ref.number == ref.number &&
            keptXObjects[i].ref.generation == ref.generation) {
            // The most recently used goes last.
            std::rotate(keptXObjects.begin() + static_cast<long>(i),
                        keptXObjects.begin() + static_cast<long>(i) + 1, keptXObjects.end());
            keptXObjects.back().value.copy(out);
            return;
        }
    }
    PdfObject resolved;
    entry.fetch(crossRefTable, &resolved);
    if (!resolved.isStream()) {
        *out = std::move(resolved);
        return;
    }
    KeptXObject kept;
    kept.ref = ref;
    // A small form's content is decoded once; a larger one (or a bomb) is
    // read from its stream at every run, as before.
    PdfDict* dict = resolved.getStream()->dict();
    PdfObject subtype;
    if (dict && dict->lookup("Subtype", &subtype)->isName("Image")) {
        keepImageData(resolved.getStream(), dict, &kept.value);
    } else if (dict && subtype.isName("Form") && !device->drawsForms()) {
        auto data = std::make_shared<std::string>();
        if (readUpTo(resolved.getStream(), kMaxKeptFormBytes, data.get())) {
            PdfObject dictValue;
            dictValue.initDict(dict);
            kept.value.initStream(new KeptContentStream(std::move(data), &dictValue));
        }
    }
    if (!kept.value.isStream()) kept.value = std::move(resolved);
    if (keptXObjects.size() >= kMaxKeptXObjects) keptXObjects.erase(keptXObjects.begin());
    keptXObjects.push_back(std::move(kept));
    keptXObjects.back().value.copy(out);
}

// A small image's stored data (still coded) is read from the file once and
// kept in memory, its decoders made anew over it, so that an image drawn
// many times (a marker in an appearance drawn over and over) is not read
// from the file again at every draw. Larger data, and data to decrypt
// (which each draw pays for before it decrypts), is read from its stream at
// every draw, as before (*out is left alone).
void ContentInterpreter::keepImageData(Stream* stream, PdfDict* dict, PdfObject* out) {
    Stream* stored = stream->undecodedStream();
    if (!stored || dynamic_cast<DecryptingStream*>(stored)) return;
    auto data = std::make_shared<std::string>();
    if (!readUpTo(stored, kMaxKeptImageBytes, data.get())) return;
    PdfObject dictValue;
    dictValue.initDict(dict);
    Stream* bottom = new KeptContentStream(std::move(data), &dictValue);
    // applyFilters takes the bottom over, also when it fails.
    out->initStream(bottom->applyFilters(bottom->sourceStream()->dictObject()));
}

// An image object's colour map depends on the image alone when its
// colour space is written in its dictionary (ConvertedImageCache::keyOf) or
// is a name that the resources in use do not define (a device space, as
// wherever it is drawn).
ContentInterpreter::KeptXObject* ContentInterpreter::keptImage(const PdfObject* reference,
                                                               Stream* stream) {
    if (!reference || !reference->isRef() || !stream || !stream->dict()) return nullptr;
    PdfObject space;
    stream->dict()->lookupRaw("ColorSpace", &space);
    if (space.isNull()) stream->dict()->lookupRaw("CS", &space);
    if (space.isName()) {
        PdfObject found;
        resources->findColorSpace(space.getName(), &found);
        if (!found.isNull()) return nullptr;
    }
    const ObjectRef key = reference->getRef();
    for (KeptXObject& kept : keptXObjects) {
        if (kept.ref.number == key.number && kept.ref.generation == key.generation) return &kept;
    }
    return nullptr;
}

void ContentInterpreter::handlePaintXObject(PdfObject* args, int) {
    if (!contentVisible && !device->wantsGlyphCount()) return;
    const char* name = args[0].getName();
    PdfObject entry;
    if (!resources->findXObjectEntry(name, &entry, streamPosition())) return;
    PdfObject xObject;
    resolveXObject(entry, &xObject);
    if (!xObject.isStream()) {
        engineError(ErrorKind::SyntaxError, streamPosition(), "XObject '{0:s}' is wrong type",
                    name);
        return;
    }
    PdfDict* dict = xObject.getStream()->dict();
    PdfObject subtype;
    if (!dict || !dict->lookup("Subtype", &subtype)->isName()) {
        report("XObject subtype is missing or wrong type");
        return;
    }
    if (subtype.isName("Image")) {
        if (!device->wantsNonTextContent()) return;
        paintImage(&entry, xObject.getStream(), false);
    } else if (subtype.isName("Form")) {
        if (device->drawsForms() && entry.isRef()) {
            device->drawFormXObject(entry.getRefNumber(), entry.getRefGeneration());
        } else {
            paintForm(&xObject, entry.isRef() ? entry.getRefNumber() : -1);
        }
    } else if (subtype.isName("PS")) {
        // A PostScript XObject is document code: it reaches the output only
        // when the configuration turns its pass-through on.
        const EngineConfig* config = currentEngineConfig();
        if (!config || !config->getPSPassThroughXObjects()) return;
        PdfObject level1;
        dict->lookup("Level1", &level1);
        device->passThroughPostScript(xObject.getStream(),
                                      level1.isStream() ? level1.getStream() : nullptr);
    } else {
        engineError(ErrorKind::SyntaxError, streamPosition(), "Unknown XObject subtype '{0:s}'",
                    subtype.getName());
    }
}

// Whether a "Mask" stream's dictionary describes a stencil: "ImageMask"
// true (*oneBitImage false), or, without it or with false, 1 bit per sample
// in a colour space of one component or in none (*oneBitImage true).
bool ContentInterpreter::isStencilMask(PdfDict* maskDict, bool* oneBitImage) const {
    PdfObject value;
    *oneBitImage = false;
    if (lookupImageKey(maskDict, "ImageMask", "IM", &value)->isBoolean() && value.getBoolean()) {
        return true;
    }
    if (!lookupImageKey(maskDict, "BitsPerComponent", "BPC", &value)->isInteger() ||
        value.getInteger() != 1) {
        return false;
    }
    lookupImageKey(maskDict, "ColorSpace", "CS", &value);
    if (!value.isNull()) {
        const RefPtr<ColorSpace> space = parseImageColorSpace(resources, &value, budget.get());
        if (!space || space->getComponentCount() != 1) return false;
    }
    *oneBitImage = true;
    return true;
}

void ContentInterpreter::paintImage(PdfObject* reference, Stream* stream, bool isInline) {
    PdfDict* dict = stream->dict();
    int bits = 0;
    StreamColorLayout layout = StreamColorLayout::None;
    stream->imageParams(&bits, &layout);
    const auto bad = [this]() { report("Bad image parameters"); };
    if (!dict) return bad();
    DecodersPaidFrom paidDecoders(budget.get());
    paidDecoders.lendTo(stream);

    PdfObject value;
    if (!positiveInteger(*lookupImageKey(dict, "Width", "W", &value))) return bad();
    const int width = value.getInteger();
    if (!positiveInteger(*lookupImageKey(dict, "Height", "H", &value))) return bad();
    const int height = value.getInteger();

    bool imageMask = false;
    lookupImageKey(dict, "ImageMask", "IM", &value);
    if (value.isBoolean()) {
        imageMask = value.getBoolean();
    } else if (!value.isNull()) {
        return bad();
    }

    if (bits == 0) {
        lookupImageKey(dict, "BitsPerComponent", "BPC", &value);
        if (value.isInteger()) {
            bits = value.getInteger();
        } else if (imageMask) {
            bits = 1;
        } else {
            return bad();
        }
    }

    PdfObject decode;
    lookupImageKey(dict, "Decode", "D", &decode);
    const bool noData = !isInline && contentVisible && imageHasNoData(stream);

    if (imageMask) {
        if (bits != 1) return bad();
        bool ok = true;
        const bool invert = maskInvert(decode, &ok);
        if (!ok) return bad();
        const int64_t bytes = imageDataBytes(width, height, 1);
        if (!spendImage(bytes, PageWorkBudget::imageWork(stream, isInline, bytes, height))) {
        } else if (!contentVisible) {
            drainImageData(stream, height, (static_cast<int64_t>(width) + 7) / 8);
        } else if (noData || refusedJpxImage(stream)) {
        } else if (state->fillColorSpace &&
                   state->fillColorSpace->getMode() == ColorSpaceMode::Pattern) {
            fillImageMaskWithPattern(reference, stream, width, height, invert, isInline);
        } else {
            device->drawStencilMask(state.get(), reference, stream, width, height, invert, isInline);
        }
    } else {
        // An image object drawn again whose colours depend on it alone uses
        // the map made at its first draw: its space is not parsed again nor
        // its tables built again.
        std::shared_ptr<ImageColorMap> colorMap;
        if (const KeptXObject* kept = keptImage(reference, stream)) colorMap = kept->colorMap;
        if (!colorMap) {
            lookupImageKey(dict, "ColorSpace", "CS", &value);
            RefPtr<ColorSpace> space;
            if (!value.isNull()) {
                space = parseImageColorSpace(resources, &value, budget.get());
            } else if (layout == StreamColorLayout::Gray) {
                space = makeRef<DeviceGrayColorSpace>();
            } else if (layout == StreamColorLayout::Rgb) {
                space = makeRef<DeviceRgbColorSpace>();
            } else if (layout == StreamColorLayout::Cmyk) {
                space = makeRef<DeviceCmykColorSpace>();
            }
            if (!space) return bad();
            if (!payForColourTables(*space, bits)) {
                reportStop();
                return;
            }
            // Both colour maps are held here, so a device that throws while
            // it draws leaves neither behind.
            colorMap = std::make_shared<ImageColorMap>(bits, &decode, std::move(space));
            if (!colorMap->isOk()) return bad();
            if (KeptXObject* kept = keptImage(reference, stream)) kept->colorMap = colorMap;
        }

        PdfObject mask, softMask;
        DecodersPaidFrom paidMaskDecoders(budget.get());
        dict->lookup("Mask", &mask);
        dict->lookup("SMask", &softMask);
        int colorKeys[2 * kMaxColorComponents];
        bool haveColorKeys = false;
        Stream* maskStream = nullptr;
        int maskWidth = 0, maskHeight = 0;
        bool maskInverted = false;
        std::unique_ptr<ImageColorMap> maskColorMap;
        bool failed = false;

        if (softMask.isStream()) {
            PdfDict* maskDict = softMask.getStream()->dict();
            PdfObject w, h, b, cs, d;
            failed = isInline || !maskDict ||
                     !positiveInteger(*lookupImageKey(maskDict, "Width", "W", &w)) ||
                     !positiveInteger(*lookupImageKey(maskDict, "Height", "H", &h)) ||
                     !lookupImageKey(maskDict, "BitsPerComponent", "BPC", &b)->isInteger();
            RefPtr<ColorSpace> maskSpace;
            if (!failed) {
                lookupImageKey(maskDict, "ColorSpace", "CS", &cs);
                maskSpace = parseImageColorSpace(resources, &cs, budget.get());
                failed = !maskSpace || maskSpace->getMode() != ColorSpaceMode::DeviceGray;
            }
            if (!failed && !payForColourTables(*maskSpace, int(b.getInteger()))) {
                reportStop();
                return;
            }
            if (!failed) {
                lookupImageKey(maskDict, "Decode", "D", &d);
                maskColorMap =
                    std::make_unique<ImageColorMap>(b.getInteger(), &d, std::move(maskSpace));
                failed = !maskColorMap->isOk();
            }
            if (!failed) {
                maskStream = softMask.getStream();
                maskWidth = w.getInteger();
                maskHeight = h.getInteger();
            }
        } else if (mask.isArray()) {
            // Colour-key ranges: the first bad pair drops keying altogether.
            PdfArray* ranges = mask.getArray();
            const int components = colorMap->getComponentCount();
            const int maxValue = (1 << (bits < 16 ? bits : 16)) - 1;
            haveColorKeys = true;
            int pairs = 0;
            for (int i = 0; 2 * i + 1 < ranges->getLength() && i < kMaxColorKeyPairs; ++i) {
                PdfObject lo, hi;
                ranges->get(2 * i, &lo);
                ranges->get(2 * i + 1, &hi);
                if (!lo.isInteger() || !hi.isInteger() || lo.getInteger() < 0 ||
                    lo.getInteger() > hi.getInteger() || hi.getInteger() > maxValue) {
                    haveColorKeys = false;
                    break;
                }
                if (i < kMaxColorComponents) {
                    colorKeys[2 * i] = lo.getInteger();
                    colorKeys[2 * i + 1] = hi.getInteger();
                    pairs = i + 1;
                }
            }
            // Components without a pair of their own match every value.
            for (int i = pairs; i < components && i < kMaxColorComponents; ++i) {
                colorKeys[2 * i] = 0;
                colorKeys[2 * i + 1] = maxValue;
            }
        } else if (mask.isStream() && isInline) {
            failed = true;
        } else if (mask.isStream()) {
            // A stencil mask: an image mask, or a 1-bit image of one
            // component written without "ImageMask", whose samples are the
            // stencil all the same: it shows the image where they are 1
            // after its Decode (white, opaque as a soft mask of one bit
            // would be), where an image mask paints where they are 0. A
            // mask stream that is neither, or that cannot be read, is left
            // out: the image is drawn whole.
            PdfDict* maskDict = mask.getStream()->dict();
            PdfObject w, h, d;
            bool oneBitImage = false;
            bool usable = maskDict &&
                          positiveInteger(*lookupImageKey(maskDict, "Width", "W", &w)) &&
                          positiveInteger(*lookupImageKey(maskDict, "Height", "H", &h)) &&
                          isStencilMask(maskDict, &oneBitImage);
            if (usable) {
                maskInverted = maskInvert(*lookupImageKey(maskDict, "Decode", "D", &d), &usable);
                if (oneBitImage) maskInverted = !maskInverted;
            }
            if (usable) {
                maskStream = mask.getStream();
                maskWidth = w.getInteger();
                maskHeight = h.getInteger();
            } else {
                engineError(ErrorKind::SyntaxWarning, streamPosition(),
                            "Image mask is not a 1-bit stencil; the image is drawn without it");
            }
        }

        if (failed) return bad();
        int64_t bytes = imageDataBytes(width, height,
                                       int64_t(colorMap->getComponentCount()) * colorMap->getBits());
        int64_t work = PageWorkBudget::imageWork(stream, isInline, bytes, height);
        if (maskStream) {
            const int64_t maskBytes =
                imageDataBytes(maskWidth, maskHeight, maskColorMap ? maskColorMap->getBits() : 1);
            bytes += maskBytes;
            work += PageWorkBudget::imageWork(maskStream, false, maskBytes, maskHeight);
        }
        paidMaskDecoders.lendTo(maskStream);
        if (!spendImage(bytes, work)) {
        } else if (shapeOnly && !isInline) {
            // A glyph that is a shape only paints no image of colours.
        } else if (!contentVisible || shapeOnly) {
            const int64_t rowBits = static_cast<int64_t>(width) * colorMap->getComponentCount() *
                                    colorMap->getBits();
            drainImageData(stream, height, (rowBits + 7) / 8);
        } else if (noData || refusedJpxImage(stream)) {
        } else if (maskColorMap) {
            device->drawImageWithSoftMask(state.get(), reference, stream, width, height, colorMap.get(),
                                          maskStream, maskWidth, maskHeight, maskColorMap.get());
        } else if (maskStream) {
            device->drawImageWithStencil(state.get(), reference, stream, width, height, colorMap.get(),
                                         maskStream, maskWidth, maskHeight, maskInverted);
        } else {
            device->drawSampledImage(state.get(), reference, stream, width, height, colorMap.get(),
                                     haveColorKeys ? colorKeys : nullptr, isInline);
        }
    }

    const int64_t pixels = static_cast<int64_t>(width) * height;
    const int64_t counted = static_cast<int64_t>(operatorCount) + (pixels < 1000 ? pixels : 1000);
    operatorCount = counted > 0x3fffffff ? 0x3fffffff : static_cast<int>(counted);
}

// An image's samples count against the page's image bytes, and its work
// (PageWorkBudget::imageWork: its draw, its bytes through its decoders and
// its rows) against the page's work, by what the image declares: one that
// would pass either is not decoded at all (however long its data would
// run, a CCITT image of half a billion rows included).
// The tables of an image map of one component, made at each use of an
// image not kept: every sample value converted through the space to grey
// and RGB, and through its tint transform first (a Separation image's).
// Paid for before the map is made.
bool ContentInterpreter::payForColourTables(const ColorSpace& space, int bits) {
    if (space.getComponentCount() != 1) return true;
    const int64_t entries = ImageColorMap::tableEntries(bits);
    if (!PageWorkBudget::payForLoad(budget.get(), PageWorkBudget::Load::ColourTableEntries, entries)) {
        return false;
    }
    // The tables hold each entry's grey and RGB: the RGB costs the most.
    return space.rgbSteps() <= 0 || budget->spendFunctionEvaluations(entries, space.rgbSteps());
}

bool ContentInterpreter::spendImage(int64_t bytes, int64_t work) {
    if (budget->spendImage(bytes, work)) return true;
    reportStop();
    return false;
}

// ---- Inline images ----

Stream* ContentInterpreter::buildInlineImage() {
    PdfObject dictObject;
    dictObject.initDict(crossRefTable);
    PdfObject key;
    for (;;) {
        activeParser->parseObject(&key);
        if (key.isEndOfFile()) {
            report("End of file in inline image");
            return nullptr;
        }
        if (key.isCommand("ID")) break;
        if (!key.isName()) {
            report("Inline image dictionary key must be a name object");
            continue;
        }
        PdfObject value;
        activeParser->parseObject(&value);
        if (value.isEndOfFile()) {
            report("End of file in inline image");
            return nullptr;
        }
        if (value.isError()) break;
        dictObject.getDict()->add(copyCString(key.getName()), &value);
    }
    Stream* content = activeParser->tokenizer()->currentStream();
    if (!content) {
        report("Invalid inline image data");
        return nullptr;
    }
    Stream* data = new NestedSourceStream(content, &dictObject, false, 0);
    return data->applyFilters(data->sourceStream()->dictObject());
}

void ContentInterpreter::handleInlineImageBegin(PdfObject*, int) {
    const RefPtr<Stream> image(buildInlineImage());
    if (!image) return;
    paintImage(nullptr, image.get(), true);
    // The data ends at the first "E" "I" after what the decoders read (or
    // at the end of the content). The bytes passed over are content read
    // in place, behind the tokenizer's back: they count against the page's
    // content bytes as the tokenizer's do (and are charged with the
    // operator), so that a form whose image is followed by megabytes
    // before its "EI" costs them at every draw, and stops at the limit.
    Stream* raw = image->undecodedStream();
    int64_t* left = budget->contentBytesLeft();
    int previous = raw->readChar();
    while (previous >= 0) {
        if (--*left < 0) {
            *left = 0;
            budget->noteContentBytesStop();
            reportStop();
            return;
        }
        const int c = raw->readChar();
        if (c < 0 || (previous == 'E' && c == 'I')) break;
        previous = c;
    }
}

void ContentInterpreter::handleInlineImageData(PdfObject*, int) { report("Got 'ID' operator"); }
void ContentInterpreter::handleInlineImageEnd(PdfObject*, int) { report("Got 'EI' operator"); }

// ---- Forms ----

void ContentInterpreter::paintForm(PdfObject* formStream, int objectNumber) {
    if (nestingDepth > kMaxFormDepth) return;
    // A form that draws itself, directly or through other forms, is cut
    // where it meets itself again.
    if (objectNumber >= 0) {
        for (int n : activeForms) {
            if (n == objectNumber) return;
        }
    }
    PdfDict* dict = formStream->getStream()->dict();
    if (!dict) return;
    PdfObject entry;
    if (!dict->lookup("FormType", &entry)->isNull() &&
        !(entry.isInteger() && entry.getInteger() == 1)) {
        report("Unknown form type");
    }
    const int outerVisible = contentVisible;
    PdfObject oc;
    dict->lookupRaw("OC", &oc);
    OptionalContent* optional = document ? document->optionalContent() : nullptr;
    bool visible = true;
    if (optional && optional->evaluate(&oc, &visible) && !visible) {
        if (!device->wantsGlyphCount()) return;
        contentVisible = 0;
    }
    if (!dict->lookup("BBox", &entry)->isArray()) {
        report("Bad form bounding box");
        contentVisible = outerVisible;
        return;
    }
    double box[4] = {0, 0, 0, 0};
    readLeadingNumbers(entry.getArray(), 4, box);
    double matrix[6] = {1, 0, 0, 1, 0, 0};
    if (dict->lookup("Matrix", &entry)->isArray()) readLeadingNumbers(entry.getArray(), 6, matrix);
    PdfObject resourcesObject;
    PdfDict* resourceDict =
        dict->lookup("Resources", &resourcesObject)->isDict() ? resourcesObject.getDict() : nullptr;

    FormRunOptions options;
    RefPtr<ColorSpace> blendingSpace;
    PdfObject group;
    if (dict->lookup("Group", &group)->isDict()) {
        PdfDict* g = group.getDict();
        if (g->lookup("S", &entry)->isName("Transparency")) {
            options.transparencyGroup = true;
            if (!g->lookup("CS", &entry)->isNull()) blendingSpace = ColorSpace::parse(&entry, 0, budget.get());
            options.blendingSpace = blendingSpace.get();
            options.isolated = g->lookup("I", &entry)->isBoolean() && entry.getBoolean();
            options.knockout = g->lookup("K", &entry)->isBoolean() && entry.getBoolean();
        }
    }

    ++nestingDepth;
    activeForms.push_back(objectNumber);
    runForm(formStream, resourceDict, matrix, box, options);
    activeForms.pop_back();
    --nestingDepth;
    contentVisible = outerVisible;
}

// ---- Annotation appearances ----

void ContentInterpreter::drawAnnotationAppearance(PdfObject* appearance,
                                                  const AnnotationBorder* border, double xMin,
                                                  double yMin, double xMax, double yMax) {
    if (xMin == xMax || yMin == yMax) return;
    if (appearance->isStream()) {
        PdfDict* dict = appearance->getStream()->dict();
        PdfObject entry;
        if (!dict || !dict->lookup("BBox", &entry)->isArray()) {
            report("Bad form bounding box");
            return;
        }
        double box[4] = {0, 0, 0, 0};
        readLeadingNumbers(entry.getArray(), 4, box);
        double m[6] = {1, 0, 0, 1, 0, 0};
        if (dict->lookup("Matrix", &entry)->isArray() && entry.getArray()->getLength() >= 6) {
            readNumbers(entry.getArray(), 6, m);
        }
        // The box's corners through the matrix, and their bounding box.
        const double xs[4] = {box[0], box[0], box[2], box[2]};
        const double ys[4] = {box[1], box[3], box[1], box[3]};
        double fx0 = 0, fy0 = 0, fx1 = 0, fy1 = 0;
        for (int i = 0; i < 4; ++i) {
            const double x = xs[i] * m[0] + ys[i] * m[2] + m[4];
            const double y = xs[i] * m[1] + ys[i] * m[3] + m[5];
            if (i == 0 || x < fx0) fx0 = x;
            if (i == 0 || x > fx1) fx1 = x;
            if (i == 0 || y < fy0) fy0 = y;
            if (i == 0 || y > fy1) fy1 = y;
        }
        const double sx = fx0 == fx1 ? 1 : (xMax - xMin) / (fx1 - fx0);
        const double sy = fy0 == fy1 ? 1 : (yMax - yMin) / (fy1 - fy0);
        const double tx = xMin - sx * fx0, ty = yMin - sy * fy0;
        const double matrix[6] = {sx * m[0],      sy * m[1],      sx * m[2],
                                  sy * m[3],      sx * m[4] + tx, sy * m[5] + ty};
        PdfObject resourcesObject;
        PdfDict* resourceDict = dict->lookup("Resources", &resourcesObject)->isDict()
                                    ? resourcesObject.getDict()
                                    : nullptr;
        FormRunOptions options;
        options.annotationAppearance = true;
        runForm(appearance, resourceDict, matrix, box, options);
    }

    if (!border || !(border->width > 0)) return;
    if (!state->strokeColorSpace ||
        state->strokeColorSpace->getMode() != ColorSpaceMode::DeviceRgb) {
        state->setStrokePattern(nullptr);
        state->setStrokeColorSpace(makeRef<DeviceRgbColorSpace>());
        device->onStrokeColorSpaceChange(state.get());
    }
    // The border colour comes from the file: kept within 0..1 (NaN as 0).
    const double rgb[3] = {border->r, border->g, border->b};
    state->strokeColor = ColorValue();
    for (int i = 0; i < 3; ++i)
        state->strokeColor.components[i] = realToComponent(rgb[i] > 0 ? (rgb[i] < 1 ? rgb[i] : 1) : 0);
    device->onStrokeColorChange(state.get());
    state->lineWidth = border->width;
    device->onLineWidthChange(state.get());
    if (border->kind == AnnotationBorderKind::Dashed && border->dashCount > 0 && border->dash) {
        MemArray<double> dash(
            static_cast<double*>(memAllocArray(border->dashCount, sizeof(double))));
        for (int i = 0; i < border->dashCount; ++i) dash[i] = border->dash[i];
        state->setLineDash(std::move(dash), border->dashCount, 0);
        device->onLineDashChange(state.get());
    }
    state->clearPath();
    GraphicsPath* path = state->getPath();
    path->moveTo(xMin, yMin);
    path->lineTo(xMax, yMin);
    state->currentX = xMax;
    state->currentY = yMin;
    if (border->kind != AnnotationBorderKind::Underlined) {
        path->lineTo(xMax, yMax);
        path->lineTo(xMin, yMax);
        path->closePath();
        state->currentX = xMin;
        state->currentY = yMin;
    }
    device->stroke(state.get());
}
