// PostScriptDevice: images (image masks, sampled images, images with a
// stencil mask) at every language level, the image and form definitions of
// the document set-up, preloaded forms and PostScript XObjects.
//
// Image data either follows the image operator in the file (read from
// "currentfile" up to a "%-EOD-" line) or, inside a procedure body, comes
// from an array of strings. Data copied still compressed is always
// re-encoded as ASCII text by our own encoder: stored data that is already
// ASCIIHex or ASCII85 text could otherwise end the decoder early and have
// the interpreter run whatever the PDF file put after it.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "content/color/ColorSpace.h"
#include "content/color/ImageColorMap.h"
#include "content/color/SeparationColorSpace.h"
#include "content/interp/ContentInterpreter.h"
#include "content/interp/PageWorkBudget.h"
#include "content/state/GraphicsState.h"
#include "document/CrossRefTable.h"
#include "document/MemorySourceStream.h"
#include "document/Page.h"
#include "document/Stream.h"
#include "document/filters/Ascii85EncodeFilter.h"
#include "document/filters/AsciiHexEncodeFilter.h"
#include "document/filters/ImageSampleReader.h"
#include "document/filters/LengthLimitFilter.h"
#include "document/filters/RunLengthEncodeFilter.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineError.h"
#include "postscript/DeviceNAlternateEncoder.h"
#include "postscript/PostScriptDevice.h"

namespace {

// An end of a Decode range as the image colour map turns it into a colour
// component: a 16.16 fixed-point number, saturated at its limits, NaN as 0.
// A Decode value past them (or not finite) would otherwise be written as a
// number an interpreter refuses for the image, while the raster device
// draws the saturated colour.
double decodedComponent(double v) { return componentToReal(realToComponent(v)); }

constexpr int kMaxFormProcedureDepth = 16;

int componentByte(ColorComponent v) {
    const int64_t b = (static_cast<int64_t>(v) * 255 + 0x8000) >> 16;
    return b < 0 ? 0 : b > 255 ? 255 : static_cast<int>(b);
}

bool sameRef(const ObjectRef& a, int number, int generation) {
    return a.number == number && a.generation == generation;
}

bool listed(const std::vector<ObjectRef>& refs, int number, int generation) {
    for (const ObjectRef& r : refs) {
        if (sameRef(r, number, generation)) return true;
    }
    return false;
}

bool listed(const std::set<std::pair<int, int>>& refs, int number, int generation) {
    return refs.count({number, generation}) != 0;
}

// Bytes of data an image of these dimensions holds, capped to int.
int imageDataLength(int width, int height, int components, int bits) {
    const int64_t row = (static_cast<int64_t>(width) * components * bits + 7) / 8;
    const int64_t len = row * height;
    return len < 0 ? 0 : len > INT_MAX ? INT_MAX : static_cast<int>(len);
}

// Reads the next character group of ASCII-encoded text: "z" alone, up to 2
// hex digits or up to 5 ASCII85 characters, line ends skipped, stopping at
// the encoder's terminator. Returns the group's length (0 at the end).
int nextGroup(Stream* str, bool hex, char* out) {
    const int terminator = hex ? '>' : '~';
    const int size = hex ? 2 : 5;
    int n = 0;
    while (n < size) {
        int c = str->peekChar();
        while (c == '\n' || c == '\r') {
            str->readChar();
            c = str->peekChar();
        }
        if (c < 0 || c == terminator) break;
        if (!hex && c == 'z') {
            if (n > 0) break;
            str->readChar();
            out[0] = 'z';
            return 1;
        }
        out[n++] = static_cast<char>(str->readChar());
    }
    return n;
}

// A run of painted pixels in the mask rectangle scan.
struct MaskRun {
    int x0, x1, firstRow;
};

// PostScript images take 1, 2, 4, 8 or 12 bits per component; an
// interpreter that takes 16 as an extension (Ghostscript) then ignores the
// Decode array. Images of 16-bit samples are written with their high
// bytes, which is also what the colour map reads of them.
constexpr int kWideSampleBits = 16;

int writtenBits(int bits) { return bits == kWideSampleBits ? 8 : bits; }

// Passes the high byte of each 16-bit sample: a row of 16-bit samples is a
// whole number of bytes, so every other byte of the data is a high byte.
class HighByteFilter : public ChainedStream {
public:
    explicit HighByteFilter(Stream* source) : ChainedStream(source, source->isEncoder()) {}

    StreamCodecKind kind() override { return StreamCodecKind::Other; }
    void reset() override { source->reset(); }
    int readChar() override {
        const int high = source->readChar();
        if (high >= 0) source->readChar();
        return high;
    }
    int peekChar() override { return source->peekChar(); }
    std::unique_ptr<ByteString> postScriptFilter(int, const char*) override { return nullptr; }
    bool isBinary(bool = true) override { return true; }
    bool isEncoder() override { return true; }
};

// The encoders laid over image data on its way into the output, owned as
// one. Each encoder takes over the one below it (encoders delete their
// source, while the image's own stream at the bottom is only borrowed), so
// the chain is held through its top alone; an allocation failure while the
// chain is built or read leaves nothing behind.
//
// While the output is muted (a soft mask's group, run at every use of its
// mask) nothing written reaches it and nothing written is paid for, so
// nothing is encoded to be dropped: no encoder is laid, and the chain
// passes only the data of an inline image (limit >= 0), which is read to
// its end so that the content goes on after it. Every writer of image data
// reads it through this chain.
class EncoderChain {
public:
    // The data, limited to limit bytes (all of it when limit < 0), on its
    // way into output.
    EncoderChain(const PostScriptWriter& output, Stream* data, int limit)
        : muted_(output.isMuted()),
          top_(std::make_unique<LengthLimitFilter>(data, muted_ && limit < 0 ? 0 : limit)) {}

    // Lays the encoder made of the current top and args over the chain.
    template <class Encoder, class... Args>
    EncoderChain& add(Args... args) {
        if (muted_) return *this;
        auto next = std::make_unique<Encoder>(top_.get(), args...);
        static_cast<void>(top_.release());  // the new encoder owns it now
        top_ = std::move(next);
        return *this;
    }
    EncoderChain& highBytesIf(bool wide) { return wide ? add<HighByteFilter>() : *this; }
    EncoderChain& runLengthIf(bool on) { return on ? add<RunLengthEncodeFilter>() : *this; }
    // ASCIIHex when hex, else ASCII85.
    EncoderChain& ascii(bool hex) {
        return hex ? add<AsciiHexEncodeFilter>() : add<Ascii85EncodeFilter>();
    }
    Stream* get() const { return top_.get(); }

private:
    bool muted_;
    std::unique_ptr<Stream> top_;
};

// The ASCII encoding the configuration asks for: true for ASCIIHex, false
// for ASCII85.
bool asciiHexChosen() { return currentEngineConfig()->getPSASCIIHex() != 0; }

}  // namespace

bool PostScriptDevice::inProcedure(bool level2Writer) const {
    return inType3Glyph || preloadResources ||
           (level2Writer && outputMode == PostScriptMode::Form);
}

bool PostScriptDevice::imageDefined(PdfObject* reference) const {
    return reference && reference->isRef() &&
           listed(imageRefs, reference->getRefNumber(), reference->getRefGeneration());
}

// ---- Drawing operations ----

void PostScriptDevice::drawStencilMask(GraphicsState* state, PdfObject* reference, Stream* stream,
                                       int width, int height, bool invert, bool isInline) {
    notePaint(state, state->fillOpacity);
    if (width <= 0 || height <= 0) return;
    // Level 1 reads every byte of the mask as it writes it: while muted,
    // where none of it would be written, it is left out as a device that
    // draws nothing leaves it (an inline mask's data read to its end).
    if (isLevel1() && isMuted()) {
        OutputDevice::drawStencilMask(state, reference, stream, width, height, invert, isInline);
        return;
    }
    const int len = imageDataLength(width, height, 1, 1);
    if (isLevel1()) {
        writeImageLevel1(reference, nullptr, invert, isInline, stream, width, height, len);
    } else if (isLevel3()) {
        writeImageLevel3(reference, nullptr, invert, isInline, stream, width, height, len, nullptr,
                         nullptr, 0, 0, false);
    } else {
        writeImageLevel2(reference, nullptr, invert, isInline, stream, width, height, len, nullptr,
                         nullptr, 0, 0, false);
    }
}

void PostScriptDevice::drawSampledImage(GraphicsState* state, PdfObject* reference, Stream* stream,
                                        int width, int height, ImageColorMap* colorMap,
                                        const int* colorKeyRanges, bool isInline) {
    notePaint(state, state->fillOpacity);
    if (width <= 0 || height <= 0 || !colorMap) return;
    const int len =
        imageDataLength(width, height, colorMap->getComponentCount(), colorMap->getBits());
    // The colour key of a 16-bit image, whose high bytes are written: a
    // high byte b is keyed when b * 257 lies in the range, as the colour
    // map reads it. A component that no high byte can match keys nothing.
    int narrowedRanges[2 * kMaxColorComponents];
    if (colorKeyRanges && colorMap->getBits() == kWideSampleBits) {
        bool anyKeyed = true;
        for (int i = 0; i < colorMap->getComponentCount(); ++i) {
            const int64_t low = std::max<int64_t>(colorKeyRanges[2 * i], 0);
            const int64_t high = std::min<int64_t>(colorKeyRanges[2 * i + 1], 65535);
            narrowedRanges[2 * i] = static_cast<int>((low + 256) / 257);
            narrowedRanges[2 * i + 1] = high < 0 ? -1 : static_cast<int>(high / 257);
            anyKeyed = anyKeyed && narrowedRanges[2 * i] <= narrowedRanges[2 * i + 1];
        }
        colorKeyRanges = anyKeyed ? narrowedRanges : nullptr;
    }
    if (mutedConversionLeftOut()) {
        type3Cacheable = false;
        OutputDevice::drawSampledImage(state, reference, stream, width, height, colorMap,
                                       colorKeyRanges, isInline);
        return;
    }
    if (!payImageConversion(reference, stream, colorMap, width, height)) return;
    if (languageLevel == PostScriptLevel::Level1) {
        writeImageLevel1(reference, colorMap, false, isInline, stream, width, height, len);
    } else if (languageLevel == PostScriptLevel::Level1Sep) {
        writeImageLevel1Sep(colorMap, isInline, stream, width, height, len);
    } else if (isLevel3()) {
        writeImageLevel3(reference, colorMap, false, isInline, stream, width, height, len,
                         colorKeyRanges, nullptr, 0, 0, false);
    } else {
        writeImageLevel2(reference, colorMap, false, isInline, stream, width, height, len,
                         colorKeyRanges, nullptr, 0, 0, false);
    }
    type3Cacheable = false;
}

void PostScriptDevice::drawImageWithStencil(GraphicsState* state, PdfObject* reference,
                                            Stream* stream, int width, int height,
                                            ImageColorMap* colorMap, Stream* maskStream,
                                            int maskWidth, int maskHeight, bool maskInvert) {
    notePaint(state, state->fillOpacity);
    if (width <= 0 || height <= 0 || !colorMap) return;
    const int len =
        imageDataLength(width, height, colorMap->getComponentCount(), colorMap->getBits());
    if (maskWidth <= 0 || maskHeight <= 0) maskStream = nullptr;
    if (mutedConversionLeftOut()) {
        type3Cacheable = false;
        return;
    }
    if (!payImageConversion(reference, stream, colorMap, width, height)) return;
    if (languageLevel == PostScriptLevel::Level1) {
        writeImageLevel1(reference, colorMap, false, false, stream, width, height, len);
    } else if (languageLevel == PostScriptLevel::Level1Sep) {
        writeImageLevel1Sep(colorMap, false, stream, width, height, len);
    } else if (isLevel3()) {
        writeImageLevel3(reference, colorMap, false, false, stream, width, height, len, nullptr,
                         maskStream, maskWidth, maskHeight, maskInvert);
    } else {
        writeImageLevel2(reference, colorMap, false, false, stream, width, height, len, nullptr,
                         maskStream, maskWidth, maskHeight, maskInvert);
    }
    type3Cacheable = false;
}

// ---- Shared pieces ----

// Writes bytes as pairs of lower-case hex digits with a line feed after
// every 32 (the counter runs on across calls; none when lineFeeds is
// false), in one write: an image of level 1 output is written a row at a
// time.
void PostScriptDevice::writeHexBytes(const uint8_t* bytes, size_t count, int* column,
                                     bool lineFeeds) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hexText.resize(count * 2 + count / 32 + 1);
    char* out = hexText.data();
    for (size_t i = 0; i < count; ++i) {
        *out++ = kDigits[bytes[i] >> 4];
        *out++ = kDigits[bytes[i] & 15];
        if (++*column == 32 && lineFeeds) {
            *out++ = '\n';
            *column = 0;
        }
    }
    writeBytes(hexText.data(), static_cast<int>(out - hexText.data()));
}

void PostScriptDevice::writeStringArray(Stream* encoded, bool hex) {
    writeText(hex ? "[<" : "[<~");
    encoded->reset();
    char group[5];
    int inString = 0;
    int n;
    while ((n = nextGroup(encoded, hex, group)) > 0) {
        writeBytes(group, n);
        inString += n;
        if (inString > 240) {
            writeText(hex ? ">\n<" : "~>\n<~");
            inString = 0;
        }
    }
    encoded->close();
    writeText(hex ? ">\n" : "~>\n");
    writeText("<>]\n");
}

void PostScriptDevice::copyStream(Stream* chain) {
    chain->reset();
    char buffer[4096];
    int n;
    while ((n = chain->readBlock(buffer, sizeof buffer)) > 0) writeBytes(buffer, n);
    chain->close();
}

namespace {

// The rectangles of a mask's painted pixels, as x, y, width, height (y up
// from the mask's foot): runs of painted pixels in each row, merged with
// the runs of the row above into rectangles. readRow tells for each pixel
// of the next row whether it is painted; false when the data ends.
template <typename RowReader>
std::vector<int> maskRectangles(int width, int height, RowReader readRow) {
    std::vector<MaskRun> above, current;
    std::vector<int> rects;
    above.reserve(64);
    current.reserve(64);
    std::vector<uint8_t> painted(static_cast<size_t>(width));
    auto endRun = [&](const MaskRun& run, int endRow) {
        rects.push_back(run.x0);
        rects.push_back(height - endRow);
        rects.push_back(run.x1 - run.x0);
        rects.push_back(endRow - run.firstRow);
    };
    auto findRun = [&](int from, int* x0, int* x1) {
        int x = from;
        while (x < width && !painted[x]) ++x;
        *x0 = x;
        while (x < width && painted[x]) ++x;
        *x1 = x;
    };
    int row = 0;
    for (; row < height; ++row) {
        if (!readRow(painted.data())) break;
        current.clear();
        size_t i = 0;
        int x0, x1;
        findRun(0, &x0, &x1);
        while (x0 < width || i < above.size()) {
            if (x0 >= width) {
                endRun(above[i], row);
                ++i;
                continue;
            }
            if (i >= above.size()) {
                current.push_back({x0, x1, row});
            } else if (above[i].x0 < x0) {
                endRun(above[i], row);
                ++i;
                continue;
            } else if (x0 < above[i].x0) {
                current.push_back({x0, x1, row});
            } else if (above[i].x1 == x1) {
                current.push_back({x0, x1, above[i].firstRow});
                ++i;
            } else {
                endRun(above[i], row);
                current.push_back({x0, x1, row});
                ++i;
            }
            findRun(x1, &x0, &x1);
        }
        above.swap(current);
    }
    for (const MaskRun& run : above) endRun(run, row);
    return rects;
}

}  // namespace

// The one writer of a mask's clip, for a stencil mask and a colour key
// alike (Level 2 has neither: the image is drawn inside a clip of the
// rectangles of its painted pixels, "pdfImClip" ... "pdfImClipEnd").
// The rectangles of an image of the file are found and written once a
// page: the first draw keeps them in the procedure set's dictionary under
// the image's name, every later draw on the page clips to a copy of them
// ("pdfImClip" scales the array it is given), and the page's end forgets
// them, so that each page stands alone. In a procedure (a glyph, a pattern
// cell, a preloaded form, the form output), which runs where it is called,
// and while muted they are written at each draw. Reading the mask's pixels
// and writing the rectangles are each paid for before they are done: false
// when the page cannot pay, and nothing is written.
template <typename RowReader>
bool PostScriptDevice::writeMaskClip(PdfObject* reference, int width, int height,
                                     RowReader readRow) {
    const bool keep = reference && reference->isRef() && !inProcedure(true) && !isMuted();
    const std::pair<int, int> id =
        keep ? std::make_pair(reference->getRefNumber(), reference->getRefGeneration())
             : std::make_pair(-1, -1);
    if (keep && pageMaskClips.count(id)) {
        writeFormatted("pdfMC_{0:d}_{1:d} dup length array copy {2:d} {3:d} pdfImClip\n", id.first,
                       id.second, width, height);
        return true;
    }
    if (!PageWorkBudget::payForLoad(workBudget, PageWorkBudget::Load::MaskClipPixels,
                                    int64_t(width) * height)) {
        return false;
    }
    const std::vector<int> rects = maskRectangles(width, height, readRow);
    if (!PageWorkBudget::payForLoad(workBudget, PageWorkBudget::Load::MaskClipRectangles,
                                    int64_t(rects.size() / 4))) {
        return false;
    }
    writeFormatted("{0:d} array 0\n", static_cast<int>(rects.size()));
    for (size_t k = 0; k + 3 < rects.size(); k += 4) {
        writeFormatted("[{0:d} {1:d} {2:d} {3:d}] pr\n", rects[k], rects[k + 1], rects[k + 2],
                       rects[k + 3]);
    }
    if (keep) {
        // A copy of the array (under the count on the stack) is kept.
        writeFormatted("1 index dup length array copy /pdfMC_{0:d}_{1:d} exch kest 3 1 roll put\n",
                       id.first, id.second);
        pageMaskClips.insert(id);
    }
    writeFormatted("pop {0:d} {1:d} pdfImClip\n", width, height);
    return true;
}

void PostScriptDevice::forgetPageMaskClips() {
    for (const std::pair<int, int>& id : pageMaskClips) {
        writeFormatted("kest /pdfMC_{0:d}_{1:d} undef\n", id.first, id.second);
    }
    pageMaskClips.clear();
}

// ---- Conversions through functions ----

bool PostScriptDevice::payImageConversion(PdfObject* reference, Stream* stream, ImageColorMap* colorMap,
                                          int width, int height) {
    const bool level1 = languageLevel == PostScriptLevel::Level1 ||
                        languageLevel == PostScriptLevel::Level1Sep;
    const ColorSpace* space = colorMap->getColorSpace();
    const bool deviceN = space && space->getMode() == ColorSpaceMode::DeviceN;
    // Level 1 converts every pixel one at a time; the higher levels
    // convert only DeviceN images (to their alternate space), and those of
    // an image kept converted not again.
    const int64_t steps = level1 || deviceN ? colorMap->pixelFunctionSteps(false, false) : 0;
    if (steps <= 0 || !workBudget) return true;
    // While muted the higher levels convert nothing (writeImageData).
    if (!level1 && isMuted()) return true;
    ObjectRef key;
    if (!level1 && ConvertedImageCache::keyOf(reference, stream, &key) &&
        convertedImages.find(key, kDeviceNAlternateBytes)) {
        return true;
    }
    if (workBudget->spendFunctionEvaluations(int64_t(width) * height, steps)) return true;
    ContentInterpreter::reportStop(workBudget, -1);
    return false;
}

const std::vector<uint8_t>* PostScriptDevice::convertedDeviceNData(const ObjectRef* key, Stream* str,
                                                                  ImageColorMap* colorMap, int width,
                                                                  int height) {
    if (!key) return nullptr;
    if (const std::vector<uint8_t>* kept = convertedImages.find(*key, kDeviceNAlternateBytes)) return kept;
    const ColorSpace* alternate = static_cast<DeviceNColorSpace*>(colorMap->getColorSpace())->getAlternate();
    const int64_t bytes = int64_t(width) * height * (alternate ? alternate->getComponentCount() : 1);
    if (bytes > ConvertedImageCache::kMaxEntryBytes) return nullptr;
    // The conversion was paid for when the image was drawn (payImageConversion).
    std::vector<uint8_t> data;
    data.reserve(static_cast<size_t>(bytes));
    {
        DeviceNAlternateEncoder encoder(str, width, height, colorMap);
        encoder.reset();
        for (int c; (c = encoder.readChar()) >= 0;) data.push_back(static_cast<uint8_t>(c));
        str->close();
    }
    return convertedImages.keep(*key, kDeviceNAlternateBytes, std::move(data));
}

// ---- Level 1 ----

bool PostScriptDevice::mutedConversionLeftOut() const {
    // A soft mask's group runs muted at each use of its mask (each "gs"
    // that sets it): an image of it was converted at every use to write
    // nothing. The separable output converts it still: the process
    // colours its pixels use are listed in the document's comments.
    return languageLevel == PostScriptLevel::Level1 && isMuted();
}

bool PostScriptDevice::usesRowConversion(int width, int height) {
    // The row conversion of a one-component image first makes a table of
    // the colours of every sample value (at most 256 of them), each
    // converted through the colour space: worth making for an image of at
    // least that many pixels, not for a small one redrawn.
    return int64_t(width) * height >= kRowConversionPixels;
}

bool PostScriptDevice::spendConvertedPixels(int width, int height) {
    // Level 1 output converts every pixel of every use of an image to a
    // grey (or CMYK) byte and writes it as hex digits, where the higher
    // levels copy the stored data: a small image redrawn a hundred thousand
    // times, or a large one drawn small, costs that conversion at each use.
    // Charged before it is done; once the work is spent the image is left
    // out and the stop is told.
    if (!workBudget) return true;
    const int64_t pixels = static_cast<int64_t>(width) * height;
    if (workBudget->spendWork(PageWorkBudget::Kind::Images,
                              (pixels + PageWorkBudget::kConvertedPixelsPerWork - 1) /
                                  PageWorkBudget::kConvertedPixelsPerWork)) {
        return true;
    }
    ContentInterpreter::reportStop(workBudget, -1);
    return false;
}

void PostScriptDevice::writeImageLevel1(PdfObject* reference, ImageColorMap* colorMap, bool invert,
                                        bool isInline, Stream* str, int width, int height,
                                        int len) {
    const bool inProc = inProcedure(false);
    if (!colorMap) {
        if (inProc) {
            // "pdfImM1a" takes the parameters first and the data array and
            // its index on top of them.
            writeFormatted("{0:d} {1:d} {2:s} [{3:d} 0 0 {4:d} 0 {5:d}]\n", width, height,
                           invert ? "true" : "false", width, -height, height);
            if (!isInline && imageDefined(reference)) {
                writeFormatted("ImData_{0:d}_{1:d} 0\n", reference->getRefNumber(),
                               reference->getRefGeneration());
            } else {
                EncoderChain chain(*this, str, len);
                writeStringArray(chain.ascii(true).get(), true);
                writeText("0\n");
            }
            writeText("pdfImM1a\n");
            return;
        }
        writeFormatted("{0:d} {1:d} {2:s} [{3:d} 0 0 {4:d} 0 {5:d}] pdfImM1\n", width, height,
                       invert ? "true" : "false", width, -height, height);
        str->reset();
        int column = 0;
        const int rowBytes = (width + 7) / 8;
        std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
        for (int y = 0; y < height; ++y) {
            // A byte past the end of the data is written as ff.
            for (int x = 0; x < rowBytes; ++x) row[x] = static_cast<uint8_t>(str->readChar());
            writeHexBytes(row.data(), row.size(), &column);
        }
        if (column) writeText("\n");
        str->close();
        return;
    }
    // A sampled image as grey bytes. Inside a procedure body the data
    // cannot follow in the file, so it is written as an array of hex
    // strings in front of the image operator, read through "pdfImStr".
    // The reader first: a row too large to be addressed ends the run for
    // want of memory, as at the other levels; then the conversion is paid
    // for before it is done.
    ImageSampleReader reader(str, width, colorMap->getComponentCount(), colorMap->getBits());
    if (!spendConvertedPixels(width, height)) return;
    // Converted a row at a time through the colour map's row conversion
    // (a table read a sample for the device spaces and one-component
    // images), which gives each pixel the grey its own conversion gives;
    // an image of fewer pixels than such a table has entries a pixel at a
    // time.
    const bool byRows = usesRowConversion(width, height);
    const int components = colorMap->getComponentCount();
    std::vector<GrayColor> grays(static_cast<size_t>(width));
    std::vector<uint8_t> row(static_cast<size_t>(width));
    const auto convertRow = [&](const uint8_t* samples) {
        if (byRows) {
            colorMap->getGrayRow(samples, grays.data(), width);
        } else {
            for (int x = 0; x < width; ++x) colorMap->getGray(samples + size_t(x) * components, &grays[x]);
        }
        for (int x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(componentByte(grays[x].gray));
    };
    reader.reset();
    if (inProc) {
        // The rows the data holds whole; the image ends where they do.
        ByteString data;
        for (int y = 0; y < height; ++y) {
            const uint8_t* samples = reader.readRow();
            if (!samples) break;
            convertRow(samples);
            data.appendBytes(reinterpret_cast<const char*>(row.data()), width);
        }
        str->close();
        writeByteArray(data, 1);
        writeFormatted("{0:d} {1:d} 8 [{2:d} 0 0 {3:d} 0 {4:d}] {{ pdfImStr }} image pop pop\n",
                       width, height, width, -height, height);
        return;
    }
    writeFormatted("{0:d} {1:d} 8 [{2:d} 0 0 {3:d} 0 {4:d}] pdfIm1\n", width, height, width,
                   -height, height);
    int column = 0;
    for (int y = 0; y < height; ++y) {
        // A row past the end of the data is black.
        if (const uint8_t* samples = reader.readRow()) {
            convertRow(samples);
        } else {
            std::fill(row.begin(), row.end(), static_cast<uint8_t>(componentByte(GrayColor().gray)));
        }
        writeHexBytes(row.data(), row.size(), &column);
    }
    if (column) writeText("\n");
    str->close();
}

// Bytes as an array of hex strings of at most 240 digits and the index 0.
void PostScriptDevice::writeByteArray(const ByteString& data, int) {
    writeText("[<");
    // Strings of 120 bytes (240 digits), each written in one piece.
    constexpr int kStringBytes = 120;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.cString());
    for (int start = 0; start < data.length(); start += kStringBytes) {
        if (start > 0) writeText(">\n<");
        int column = 0;
        writeHexBytes(bytes + start, static_cast<size_t>(std::min(kStringBytes, data.length() - start)),
                      &column, false);
    }
    writeText(">]\n0\n");
}

void PostScriptDevice::writeImageLevel1Sep(ImageColorMap* colorMap, bool isInline, Stream* str,
                                           int width, int height, int) {
    const bool inProc = inProcedure(false);
    ImageSampleReader reader(str, width, colorMap->getComponentCount(), colorMap->getBits());
    if (!spendConvertedPixels(width, height)) return;
    // While muted nothing is written, but the process colours the pixels
    // use are still recorded (the document's comments list them): the
    // pixels are converted for them alone, and no further once all four
    // are recorded.
    const bool muted = isMuted();
    const bool byRows = usesRowConversion(width, height);
    const int components = colorMap->getComponentCount();
    std::vector<CmykColor> colors(static_cast<size_t>(width));
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
    std::vector<uint8_t> planeRow(static_cast<size_t>(width));
    reader.reset();
    ByteString data;
    if (!inProc) {
        writeFormatted("{0:d} {1:d} 8 [{2:d} 0 0 {3:d} 0 {4:d}] pdfIm1Sep\n", width, height, width,
                       -height, height);
    }
    int column = 0;
    for (int y = 0; y < height; ++y) {
        if (muted && usedProcessColors == 15) {
            // Nothing more to record; an inline image's rows are still
            // read, so that the content goes on after its data.
            if (!isInline) break;
            reader.readRow();
            continue;
        }
        // Converted a row at a time through the colour map's row
        // conversion (as at level 1), which gives each pixel the colour its
        // own conversion gives; a row past the end of the data is white
        // (no ink).
        if (const uint8_t* samples = reader.readRow()) {
            if (byRows) {
                colorMap->getCmykRow(samples, colors.data(), width);
            } else {
                for (int x = 0; x < width; ++x) {
                    colorMap->getCmyk(samples + size_t(x) * components, &colors[x]);
                }
            }
        } else {
            std::fill(colors.begin(), colors.end(), CmykColor());
        }
        uint8_t inked[4] = {0, 0, 0, 0};
        for (int x = 0; x < width; ++x) {
            uint8_t* out = &row[static_cast<size_t>(x) * 4];
            out[0] = static_cast<uint8_t>(componentByte(colors[x].c));
            out[1] = static_cast<uint8_t>(componentByte(colors[x].m));
            out[2] = static_cast<uint8_t>(componentByte(colors[x].y));
            out[3] = static_cast<uint8_t>(componentByte(colors[x].k));
            for (int i = 0; i < 4; ++i) inked[i] |= out[i];
        }
        // A process colour is used where any pixel of the row has ink of it.
        addProcessColors(inked[0] / 255.0, inked[1] / 255.0, inked[2] / 255.0, inked[3] / 255.0);
        if (muted) continue;
        if (inProc) {
            // Interleaved CMYK for a single-source colorimage.
            data.appendBytes(reinterpret_cast<const char*>(row.data()),
                             static_cast<int>(row.size()));
            continue;
        }
        for (int plane = 0; plane < 4; ++plane) {
            for (int x = 0; x < width; ++x) planeRow[x] = row[static_cast<size_t>(x) * 4 + plane];
            writeHexBytes(planeRow.data(), planeRow.size(), &column);
        }
    }
    str->close();
    if (inProc) {
        writeByteArray(data, 4);
        writeFormatted("{0:d} {1:d} 8 [{2:d} 0 0 {3:d} 0 {4:d}] {{ pdfImStr }} false 4 colorimage "
                       "pop pop\n",
                       width, height, width, -height, height);
        return;
    }
    if (column) writeText("\n");
}

// ---- Level 2 and Level 3 ----

bool PostScriptDevice::writeColorKeyClip(PdfObject* reference, ImageColorMap* colorMap,
                                         const int* ranges, Stream* str, int width, int height) {
    const int n = colorMap->getComponentCount();
    ImageSampleReader reader(str, width, n, colorMap->getBits());
    bool opened = false;
    const bool written = writeMaskClip(reference, width, height, [&](uint8_t* painted) {
        if (!opened) {
            reader.reset();
            opened = true;
        }
        const uint8_t* samples = reader.readRow();
        if (!samples) return false;
        for (int x = 0; x < width; ++x) {
            bool paint = false;
            for (int c = 0; c < n; ++c) {
                const int v = samples[static_cast<size_t>(x) * n + c];
                paint = paint || v < ranges[2 * c] || v > ranges[2 * c + 1];
            }
            painted[x] = paint;
        }
        return true;
    });
    if (opened) str->close();
    return written;
}

bool PostScriptDevice::writeStencilClip(PdfObject* reference, Stream* maskStr, int width,
                                        int height, bool invert) {
    ImageSampleReader reader(maskStr, width, 1, 1);
    bool opened = false;
    const bool written = writeMaskClip(reference, width, height, [&](uint8_t* painted) {
        if (!opened) {
            reader.reset();
            opened = true;
        }
        const uint8_t* samples = reader.readRow();
        if (!samples) return false;
        for (int x = 0; x < width; ++x) painted[x] = (samples[x] == 1) == invert;
        return true;
    });
    if (opened) maskStr->close();
    return written;
}

// The dictionary entries from Width to the filters, shared by Level 2 and
// Level 3. Returns what the data needs when it follows in the file.
PostScriptDevice::ImageDataPlan PostScriptDevice::writeImageDictBody(
    ImageColorMap* colorMap, bool invert, bool isInline, bool inProc, bool fromArray, Stream* str,
    int width, int height) {
    ImageDataPlan plan;
    ColorSpace* space = colorMap ? colorMap->getColorSpace() : nullptr;
    const ColorSpaceMode mode = space ? space->getMode() : ColorSpaceMode::DeviceGray;
    plan.deviceN = colorMap && mode == ColorSpaceMode::DeviceN;
    writeFormatted("  /Width {0:d}\n", width);
    writeFormatted("  /Height {0:d}\n", height);
    writeFormatted("  /ImageMatrix [{0:d} 0 0 {1:d} 0 {2:d}]\n", width, -height, height);
    const bool wide = colorMap && !plan.deviceN && colorMap->getBits() == kWideSampleBits;
    writeFormatted("  /BitsPerComponent {0:d}\n",
                   plan.deviceN ? 8 : colorMap ? writtenBits(colorMap->getBits()) : 1);
    if (!colorMap) {
        writeFormatted("  /Decode [{0:d} {1:d}]\n", invert ? 1 : 0, invert ? 0 : 1);
    } else {
        writeText("  /Decode [");
        if (plan.deviceN) {
            ColorSpace* alternate = static_cast<DeviceNColorSpace*>(space)->getAlternate();
            const int m = alternate ? alternate->getComponentCount() : 1;
            for (int i = 0; i < m; ++i) writeText(i ? " 0 1" : "0 1");
        } else {
            // A separation image at the separable levels is drawn by
            // "pdfImSep", which scales each byte by this same Decode pair
            // (0 to 1 over the byte range), so it is written unscaled too.
            // Each end as the colour component the engine makes of it
            // (see decodedComponent).
            for (int i = 0; i < colorMap->getComponentCount(); ++i) {
                writeFormatted(i ? " {0:.4g} {1:.4g}" : "{0:.4g} {1:.4g}",
                               decodedComponent(colorMap->getDecodeLow(i)),
                               decodedComponent(colorMap->getDecodeLow(i) +
                                                colorMap->getDecodeRange(i)));
            }
        }
        writeText("]\n");
    }
    writeText(inProc ? "  /DataSource { pdfImStr }\n" : "  /DataSource currentfile\n");
    const EngineConfig* config = currentEngineConfig();
    plan.hex = config->getPSASCIIHex() != 0;
    if (inProc && fromArray && config->getPSUncompressPreloadedImages()) return plan;
    // Stored 16-bit samples cannot be copied: they are narrowed and
    // run-length encoded like decoded data.
    std::unique_ptr<ByteString> filterText;
    if (!isInline && !plan.deviceN && !wide) {
        filterText = str->postScriptFilter(isLevel3() ? 3 : 2, "    ");
    }
    plan.runLength = plan.deviceN || isInline || !filterText;
    // Copied data is always ASCII-encoded outside a procedure: stored text
    // could end the decoder early and run as PostScript.
    plan.ascii = !inProc;
    plan.compressed = !plan.runLength;
    if (plan.ascii) writeFormatted("    /ASCII{0:s}Decode filter\n", plan.hex ? "Hex" : "85");
    if (plan.runLength) writeText("    /RunLengthDecode filter\n");
    if (plan.compressed) writeBytes(filterText->cString(), filterText->length());
    return plan;
}

// The data of an image after its operator: the chain of encoders over the
// image stream, copied to the output, and the end marker.
void PostScriptDevice::writeImageData(const ImageDataPlan& plan, Stream* str, bool isInline,
                                      int len, ImageColorMap* colorMap, int width, int height) {
    // Nothing is converted for output that is muted (see EncoderChain).
    const std::vector<uint8_t>* converted =
        plan.deviceN && !isMuted()
            ? convertedDeviceNData(plan.keyOrNull(), str, colorMap, width, height)
            : nullptr;
    if (converted) {
        // The data converted before: written from the copy kept.
        MemorySourceStream source(reinterpret_cast<const char*>(converted->data()), 0,
                                  static_cast<uint32_t>(converted->size()), nullptr);
        EncoderChain chain(*this, &source, -1);
        chain.runLengthIf(plan.runLength);
        if (plan.ascii) chain.ascii(plan.hex);
        copyStream(chain.get());
        writeText("\n%-EOD-\n");
        return;
    }
    EncoderChain chain(*this, plan.compressed ? str->undecodedStream() : str, isInline ? len : -1);
    if (plan.deviceN) {
        chain.add<DeviceNAlternateEncoder>(width, height, colorMap);
    } else {
        chain.highBytesIf(colorMap && colorMap->getBits() == kWideSampleBits);
    }
    chain.runLengthIf(plan.runLength);
    if (plan.ascii) chain.ascii(plan.hex);
    copyStream(chain.get());
    writeText("\n%-EOD-\n");
}

// An image's data as an array of strings written in front of the image,
// for an image in a procedure body that the set-up did not define.
void PostScriptDevice::writeInlineImageArray(Stream* str, int len, ImageColorMap* colorMap,
                                             int width, int height, bool deviceN,
                                             const ObjectRef* key) {
    const std::vector<uint8_t>* converted =
        deviceN && !isMuted() ? convertedDeviceNData(key, str, colorMap, width, height) : nullptr;
    std::unique_ptr<MemorySourceStream> kept;
    if (converted) {
        kept = std::make_unique<MemorySourceStream>(reinterpret_cast<const char*>(converted->data()), 0,
                                                    static_cast<uint32_t>(converted->size()), nullptr);
        str = kept.get();
        len = -1;
    }
    EncoderChain chain(*this, str, len);
    if (deviceN && !converted) {
        chain.add<DeviceNAlternateEncoder>(width, height, colorMap);
    } else {
        chain.highBytesIf(colorMap && colorMap->getBits() == kWideSampleBits);
    }
    const bool hex = asciiHexChosen();
    writeStringArray(chain.runLengthIf(true).ascii(hex).get(), hex);
    writeText("0\n");
}

void PostScriptDevice::writeImageOperator(ImageColorMap* colorMap) {
    ColorSpace* space = colorMap ? colorMap->getColorSpace() : nullptr;
    if (isSeparable() && space && space->getMode() == ColorSpaceMode::Separation) {
        auto* separation = static_cast<SeparationColorSpace*>(space);
        ColorValue full;
        full.components[0] = kColorComponentOne;
        CmykColor cmyk;
        separation->getCmyk(full, &cmyk);
        writeFormatted("{0:.4g} {1:.4g} {2:.4g} {3:.4g} ({4:t}) pdfImSep\n",
                       cmyk.c / 65536.0, cmyk.m / 65536.0, cmyk.y / 65536.0, cmyk.k / 65536.0,
                       separation->getName());
    } else {
        writeText(colorMap ? "pdfIm\n" : "pdfImM\n");
    }
}

void PostScriptDevice::writeImageLevel2(PdfObject* reference, ImageColorMap* colorMap,
                                        bool invert, bool isInline, Stream* str, int width,
                                        int height, int len, const int* colorKeyRanges,
                                        Stream* maskStr, int maskWidth, int maskHeight,
                                        bool maskInvert) {
    const bool inProc = inProcedure(true);
    bool clipped = false;
    if (colorKeyRanges && colorMap && !isInline) {
        if (!writeColorKeyClip(reference, colorMap, colorKeyRanges, str, width, height)) return;
        clipped = true;
    } else if (maskStr) {
        if (!writeStencilClip(reference, maskStr, maskWidth, maskHeight, maskInvert)) return;
        clipped = true;
    }
    writeLevel2ImageBody(reference, colorMap, invert, isInline, inProc, str, width, height, len,
                         nullptr, false);
    finishLevel2Image(colorMap, isInline, inProc, str, width, height, len);
    if (clipped) writeText("pdfImClipEnd\n");
}

// Colour space, data set-up, the image dictionary and its data (Level 2
// writer steps 3 to 10; Level 3 adds the colour key and the mask).
void PostScriptDevice::writeLevel2ImageBody(PdfObject* reference, ImageColorMap* colorMap,
                                            bool invert, bool isInline, bool inProc, Stream* str,
                                            int width, int height, int len,
                                            const int* colorKeyRanges, bool level3Mask) {
    const bool deviceN =
        colorMap && colorMap->getColorSpace() &&
        colorMap->getColorSpace()->getMode() == ColorSpaceMode::DeviceN;
    if (colorMap) {
        writeColorSpace(colorMap->getColorSpace(), false, true, false);
        writeText(" setcolorspace\n");
    }
    // In a procedure body the data comes from the set-up's array when there
    // is one; otherwise (inline images, images the set-up could not define,
    // DeviceN images, whose samples are converted here) from an array
    // written in front of the image.
    bool fromArray = false;
    bool treatInline = isInline;
    if (inProc) {
        if (!isInline && !deviceN && imageDefined(reference)) {
            writeFormatted("ImData_{0:d}_{1:d} 0\n", reference->getRefNumber(),
                           reference->getRefGeneration());
            fromArray = true;
        } else {
            ObjectRef key;
            const bool keyed = !isInline && ConvertedImageCache::keyOf(reference, str, &key);
            writeInlineImageArray(str, isInline ? len : -1, colorMap, width, height, deviceN,
                                  keyed ? &key : nullptr);
            treatInline = true;
        }
    }
    if (level3Mask) {
        writeText("<<\n  /ImageType 3\n");
        writeText("  /InterleaveType 3\n");
        writeText("  /DataDict\n");
    }
    const bool keyed = colorKeyRanges && colorMap;
    writeFormatted("<<\n  /ImageType {0:d}\n", keyed ? 4 : 1);
    if (keyed) {
        writeText("  /MaskColor [\n");
        for (int i = 0; i < colorMap->getComponentCount(); ++i) {
            writeFormatted("    {0:d} {1:d}\n", colorKeyRanges[2 * i], colorKeyRanges[2 * i + 1]);
        }
        writeText("  ]\n");
    }
    ImageDataPlan plan =
        writeImageDictBody(colorMap, invert, treatInline, inProc, fromArray, str, width, height);
    plan.keyed = !isInline && ConvertedImageCache::keyOf(reference, str, &plan.key);
    pendingPlan = plan;
}

void PostScriptDevice::finishLevel2Image(ImageColorMap* colorMap, bool isInline, bool inProc,
                                         Stream* str, int width, int height, int len) {
    if (inProc) {
        writeFormatted(">>\n{0:s}\n", colorMap ? "image" : "imagemask");
        writeText("pop pop\n");
        return;
    }
    writeText(">>\n");
    writeImageOperator(colorMap);
    writeImageData(pendingPlan, str, isInline, len, colorMap, width, height);
}

void PostScriptDevice::writeImageLevel3(PdfObject* reference, ImageColorMap* colorMap,
                                        bool invert, bool isInline, Stream* str, int width,
                                        int height, int len, const int* colorKeyRanges,
                                        Stream* maskStr, int maskWidth, int maskHeight,
                                        bool maskInvert) {
    const bool inProc = inProcedure(true);
    const EngineConfig* config = currentEngineConfig();
    const bool hex = config->getPSASCIIHex() != 0;
    ByteString maskFilters;
    bool maskRunLength = false, maskCompressed = false;
    if (maskStr) {
        const bool maskFromArray = inProc && imageDefined(reference);
        if (maskFromArray && config->getPSUncompressPreloadedImages()) {
            // The set-up's array holds decoded bits.
        } else if (inProc && !maskFromArray) {
            maskRunLength = true;
        } else {
            const std::unique_ptr<ByteString> text(maskStr->postScriptFilter(3, "  "));
            maskRunLength = !text;
            maskCompressed = text != nullptr;
            if (!inProc) maskFilters.appendFormat("  /ASCII{0:s}Decode filter\n", hex ? "Hex" : "85");
            if (maskRunLength) maskFilters.appendCString("  /RunLengthDecode filter\n");
            if (text) maskFilters.appendString(*text);
        }
        if (maskRunLength && inProc) {
            maskFilters.clear();
            maskFilters.appendCString("  /RunLengthDecode filter\n");
        }
        if (inProc) {
            if (maskFromArray) {
                writeFormatted("MaskData_{0:d}_{1:d} pdfMaskInit\n", reference->getRefNumber(),
                               reference->getRefGeneration());
            } else {
                EncoderChain chain(*this, maskStr, -1);
                writeStringArray(chain.runLengthIf(true).ascii(hex).get(), hex);
                writeText("pdfMaskInit\n");
            }
        } else {
            writeText("currentfile\n");
            writeBytes(maskFilters.cString(), maskFilters.length());
            writeText("pdfMask\n");
            EncoderChain chain(*this, maskCompressed ? maskStr->undecodedStream() : maskStr, -1);
            copyStream(chain.runLengthIf(maskRunLength).ascii(hex).get());
            writeText("\n%-EOD-\n");
        }
    }
    writeLevel2ImageBody(reference, colorMap, invert, isInline, inProc, str, width, height, len,
                         colorKeyRanges, maskStr != nullptr);
    writeText(">>\n");
    if (maskStr) {
        writeText("  /MaskDict\n");
        writeText("<<\n");
        writeText("  /ImageType 1\n");
        writeFormatted("  /Width {0:d}\n", maskWidth);
        writeFormatted("  /Height {0:d}\n", maskHeight);
        writeFormatted("  /ImageMatrix [{0:d} 0 0 {1:d} 0 {2:d}]\n", maskWidth, -maskHeight,
                       maskHeight);
        writeText("  /BitsPerComponent 1\n");
        writeFormatted("  /Decode [{0:d} {1:d}]\n", maskInvert ? 1 : 0, maskInvert ? 0 : 1);
        if (inProc) {
            writeText("  /DataSource {pdfMaskSrc}\n");
            writeBytes(maskFilters.cString(), maskFilters.length());
        } else {
            writeText("  /DataSource maskStream\n");
        }
        writeText(">>\n");
        writeText(">>\n");
    }
    if (inProc) {
        writeFormatted("{0:s}\n", colorMap ? "image" : "imagemask");
        writeText("pop pop\n");
    } else {
        writeImageOperator(colorMap);
        writeImageData(pendingPlan, str, isInline, len, colorMap, width, height);
        if (maskStr) writeText("pdfMaskEnd\n");
    }
}

// ---- Image and form resources of the document set-up ----

namespace {

// Calls use for each XObject of the resources whose Subtype is subtype, with
// its reference, its stream and the stream's dictionary; one that is not an
// indirect reference is reported and passed over, and so is one that nearer
// resources hold under the same name.
// Each XObject fetched costs the budget what parsing it took: a walk over
// a resource dictionary of hundreds of thousands of entries ends when the
// budget is spent.
void forEachXObject(PdfDict* resources, const char* subtype,
                    const PostScriptDevice::NearerEntry* nearer, PageWorkBudget* budget,
                    CrossRefTable* xref,
                    const std::function<void(PdfObject* raw, PdfObject* value, PdfDict* dict)>& use) {
    PdfObject xObjects;
    if (!resources || !resources->lookup("XObject", &xObjects)->isDict()) return;
    PdfDict* dict = xObjects.getDict();
    for (int i = 0; i < dict->getLength(); ++i) {
        if (nearer && (*nearer)("XObject", dict->keyAt(i))) continue;
        PdfObject raw, value, type;
        dict->valueRawAt(i, &raw);
        dict->valueAt(i, &value);
        if (budget && xref && !budget->spendParsedObjects(xref->bytesParsed())) return;
        if (!value.isStream()) continue;
        PdfDict* streamDict = value.getStream()->dict();
        if (!streamDict || !streamDict->lookup("Subtype", &type)->isName(subtype)) continue;
        if (!raw.isRef()) {
            engineError(ErrorKind::SyntaxError, -1, "{0:s} in resource dict is not an indirect reference",
                        subtype);
            continue;
        }
        use(&raw, &value, streamDict);
    }
}

}  // namespace

void PostScriptDevice::defineImageResources(PdfDict* resources, const NearerEntry* nearer) {
    if (outputMode != PostScriptMode::Form && !inType3Glyph && !preloadResources) return;
    forEachXObject(resources, "Image", nearer, workBudget, crossRefTable,
                   [this](PdfObject* raw, PdfObject* value, PdfDict* streamDict) {
        if (!imageRefs.insert({raw->getRefNumber(), raw->getRefGeneration()}).second) return;
        defineImageData(raw->getRefNumber(), raw->getRefGeneration(), value->getStream(), false);
        PdfObject mask;
        if (isLevel3() && streamDict->lookup("Mask", &mask)->isStream()) {
            defineImageData(raw->getRefNumber(), raw->getRefGeneration(), mask.getStream(), true);
        }
    });
}

void PostScriptDevice::defineImageData(int objectNumber, int generation, Stream* str, bool mask) {
    const EngineConfig* config = currentEngineConfig();
    // The samples of a 16-bit image are narrowed to the 8 bits its
    // dictionary declares (the writers above); its stored data is never
    // copied.
    bool wide = false;
    if (!mask && !isLevel1()) {
        // The bits a self-describing codec reports, else the dictionary's,
        // as the content interpreter reads them.
        int bits = 0;
        StreamColorLayout layout = StreamColorLayout::None;
        str->imageParams(&bits, &layout);
        PdfObject value;
        if (bits == 0 && str->dict() && str->dict()->lookup("BitsPerComponent", &value)->isInteger()) {
            bits = value.getInteger();
        }
        wide = bits == kWideSampleBits;
    }
    const std::unique_ptr<ByteString> text(isLevel1() || wide ||
                                                   config->getPSUncompressPreloadedImages()
                                               ? nullptr
                                               : str->postScriptFilter(isLevel3() ? 3 : 2, ""));
    const bool copied = text != nullptr;
    const bool runLength =
        !isLevel1() && !config->getPSUncompressPreloadedImages() && !copied;
    const bool hex = isLevel1() || asciiHexChosen();
    EncoderChain chain(*this, copied ? str->undecodedStream() : str, -1);
    chain.highBytesIf(wide).runLengthIf(runLength).ascii(hex);
    Stream* encoded = chain.get();
    // Counting pass: the number of strings the array needs.
    char group[5];
    int strings = 0, inString = 0, n;
    encoded->reset();
    while ((n = nextGroup(encoded, hex, group)) > 0) {
        inString += n;
        if (inString > 225) {
            ++strings;
            inString = 0;
        }
    }
    encoded->close();
    const int total = strings + 1 + (runLength ? 1 : 0);
    writeFormatted("{0:d} array dup /{1:s}Data_{2:d}_{3:d} exch def\n", total,
                   mask ? "Mask" : "Im", objectNumber, generation);
    const char* open = hex ? "<" : "<~";
    const char* close = hex ? "> put\n" : "~> put\n";
    int index = 0;
    inString = 0;
    writeFormatted("dup 0 {0:s}", open);
    encoded->reset();
    while ((n = nextGroup(encoded, hex, group)) > 0) {
        writeBytes(group, n);
        inString += n;
        if (inString > 225 && index + 1 < total) {
            writeText(close);
            writeFormatted("dup {0:d} {1:s}", ++index, open);
            inString = 0;
        }
    }
    encoded->close();
    writeText(close);
    if (runLength) {
        writeFormatted("{0:d} <> put\n", index + 1);
    } else {
        writeText("pop\n");
    }
}

void PostScriptDevice::defineFormResources(PdfDict* resources, const NearerEntry* nearer) {
    if (!preloadResources) return;
    forEachXObject(resources, "Form", nearer, workBudget, crossRefTable, [this](PdfObject* raw, PdfObject* value, PdfDict*) {
        defineFormProcedure(raw->getRefNumber(), raw->getRefGeneration(), value);
    });
}

namespace {

// Up to count numbers of an array; false when the value is no array of at
// least count finite numbers.
bool readNumbers(PdfObject* value, double* out, int count) {
    if (!value->isArray() || value->getArray()->getLength() < count) return false;
    for (int i = 0; i < count; ++i) {
        PdfObject element;
        value->getArray()->get(i, &element);
        if (!element.isNumber()) return false;
        out[i] = element.getNumber();
        if (!(out[i] > -1e30 && out[i] < 1e30)) return false;
    }
    return true;
}

}  // namespace

void PostScriptDevice::defineFormProcedure(int objectNumber, int generation, PdfObject* form) {
    if (listed(formRefs, objectNumber, generation) ||
        listed(badFormRefs, objectNumber, generation)) {
        return;
    }
    if (!form->isStream() || !form->getStream()->dict()) return;
    PdfDict* dict = form->getStream()->dict();
    PdfObject bboxValue, matrixValue, resourcesValue;
    double box[4];
    // A form without a usable bounding box gets no procedure and is kept
    // out of the defined forms, so a page that draws it calls nothing.
    if (!readNumbers(dict->lookup("BBox", &bboxValue), box, 4)) {
        engineError(ErrorKind::SyntaxError, -1, "Bad form bounding box");
        badFormRefs.insert({objectNumber, generation});
        return;
    }
    double matrix[6] = {1, 0, 0, 1, 0, 0};
    if (!readNumbers(dict->lookup("Matrix", &matrixValue), matrix, 6)) {
        for (int i = 0; i < 6; ++i) matrix[i] = (i == 0 || i == 3) ? 1 : 0;
    }
    dict->lookup("Resources", &resourcesValue);
    if (formDepth >= kMaxFormProcedureDepth) return;
    formRefs.insert({objectNumber, generation});
    formsInProgress.push_back({objectNumber, generation});
    ++formDepth;
    writeFormatted("/f_{0:d}_{1:d} {{\n", objectNumber, generation);
    writeText("q\n");
    writeMatrix(matrix);
    writeText(" cm\n");
    PdfRect rect;
    rect.x1 = std::min(box[0], box[2]);
    rect.y1 = std::min(box[1], box[3]);
    rect.x2 = std::max(box[0], box[2]);
    rect.y2 = std::max(box[1], box[3]);
    // The form's content costs the page (or set-up) that writes it; once
    // that work is spent the procedure is left empty. Transparency in the
    // procedure is the page's that draws it.
    const std::shared_ptr<PageWorkBudget> budget = procedureBudget();
    const bool stoppedBefore = budget && budget->stopped();
    const bool outerLeftOut = pageTransparencyLeftOut;
    pageTransparencyLeftOut = false;
    if (setUpProcedure(budget.get())) {
        auto interpreter = std::make_unique<ContentInterpreter>(
            document, this, resourcesValue.isDict() ? resourcesValue.getDict() : nullptr, &rect,
            &rect, nullptr, nullptr, budget);
        const size_t outerSaves = openSaveFrame();
        interpreter->interpret(form, true);
        interpreter.reset();  // its last state restores are written inside the frame
        closeSaveFrame(outerSaves);
    }
    if (pageTransparencyLeftOut) transparentForms.insert({objectNumber, generation});
    pageTransparencyLeftOut = outerLeftOut;
    if (procedureCut(budget.get(), stoppedBefore)) cutForms.insert({objectNumber, generation});
    writeText("Q\n");
    writeText("} def\n");
    --formDepth;
    formsInProgress.pop_back();
}

void PostScriptDevice::drawFormXObject(int objectNumber, int generation) {
    // A form drawing itself (directly or through others) is left out: its
    // procedure would call itself without end on the printer. Nothing of a
    // soft mask's group is written, nor defined there for later.
    if (listed(formsInProgress, objectNumber, generation) || openSoftMaskGroups > 0) return;
    if (!listed(formRefs, objectNumber, generation)) {
        // A form the set-up did not reach (e.g. one named only by an
        // annotation appearance) is defined where it is first used.
        PdfObject form;
        PdfObject ref;
        ref.initRef(objectNumber, generation);
        ref.fetch(crossRefTable, &form);
        defineFormProcedure(objectNumber, generation, &form);
        if (!listed(formRefs, objectNumber, generation)) return;
    }
    if (cutForms.count({objectNumber, generation})) useCutProcedure();
    writeFormatted("f_{0:d}_{1:d}\n", objectNumber, generation);
    if (transparentForms.count({objectNumber, generation})) pageTransparencyLeftOut = true;
}

void PostScriptDevice::passThroughPostScript(Stream* stream, Stream* level1) {
    // PostScript XObjects run unchecked code on the printer: only copied
    // when the configuration asks for it.
    const EngineConfig* config = currentEngineConfig();
    if (!config || !config->getPSPassThroughXObjects()) return;
    Stream* source = isLevel1() && level1 ? level1 : stream;
    if (!source) return;
    copyStream(source);
}
