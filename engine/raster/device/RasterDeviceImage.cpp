// RasterDevice: stencil masks, sampled images and images with colour-key,
// stencil and soft masks. Image data is read row by row through an
// ImageSampleReader and converted by the image's ImageColorMap inside the row
// sources that the rasterizer calls.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "content/color/ColorSpace.h"
#include "content/color/DeviceColorSpaces.h"
#include "content/color/ImageColorMap.h"
#include "content/interp/ContentInterpreter.h"
#include "content/interp/PageWorkBudget.h"
#include "content/state/GraphicsState.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "document/filters/ImageSampleReader.h"
#include "foundation/ScopeGuard.h"
#include "raster/RasterBitmap.h"
#include "raster/device/RasterDevice.h"
#include "raster/paint/Rasterizer.h"
#include "raster/state/RasterPattern.h"

// What the row sources read from: one image or mask being drawn.
struct ImageSourceData {
    ImageSampleReader* reader = nullptr;
    ImageColorMap* colorMap = nullptr;  // null for stencils
    PixelMode mode = PixelMode::Gray8;  // the source mode of the rows
    int width = 0;
    int height = 0;
    int y = 0;                  // rows delivered so far
    uint8_t stencilValue = 1;   // a stencil sample XOR this is 1 where painted
    const int* keyRanges = nullptr;  // colour key: min, max per component
    int components = 1;
    int sampleScale = 1;        // delivered byte to sample value (257 for 16 bits)
    const RasterBitmap* maskGrid = nullptr;  // stencil scaled to a grid over the image
    // Reset the reader at the first row asked for (not when the source is
    // made): a source the rasterizer never reads leaves its stream untouched.
    bool resetOnFirstRow = false;
    // Rows converted before, handed out in place of the reader's: each
    // convertedRowBytes, convertedRows of them, the next at convertedNext.
    const uint8_t* converted = nullptr;
    int64_t convertedRowBytes = 0;
    int convertedRows = 0;
    int convertedNext = 0;
};

namespace {

// The next row of samples, or null once height rows were delivered or the
// data ended.
// Resets a lazily started reader before its first row.
void startReading(ImageSourceData* d) {
    if (d->resetOnFirstRow) {
        d->resetOnFirstRow = false;
        d->reader->reset();
    }
}

uint8_t* nextSamples(ImageSourceData* d) {
    if (d->y >= d->height) return nullptr;
    startReading(d);
    uint8_t* p = d->reader->readRow();
    if (p) ++d->y;
    return p;
}

void convertRow(ImageSourceData* d, const uint8_t* samples, uint8_t* colorRow) {
    if (d->mode == PixelMode::Rgb24 || d->mode == PixelMode::Bgr24) {
        d->colorMap->getRgbByteRow(samples, colorRow, d->width);
    } else {
        d->colorMap->getGrayByteRow(samples, colorRow, d->width);
    }
}

// The bytes of a converted row of the source.
int64_t convertedRowBytes(const ImageSourceData* d) {
    const int perPixel = d->mode == PixelMode::Rgb24 || d->mode == PixelMode::Bgr24 ? 3 : 1;
    return int64_t(perPixel) * d->width;
}

// The next row converted, from the rows converted before or newly from the
// reader; the index of the row, or -1 once the image is done.
int nextColorRow(ImageSourceData* d, uint8_t* colorRow) {
    if (d->converted) {
        if (d->convertedNext >= d->convertedRows) return -1;
        std::memcpy(colorRow, d->converted + d->convertedNext * d->convertedRowBytes,
                    size_t(d->convertedRowBytes));
        return d->convertedNext++;
    }
    const int row = d->y;
    const uint8_t* p = nextSamples(d);
    if (!p) return -1;
    convertRow(d, p, colorRow);
    return row;
}

// Reads and drops what is left of an inline image, so that the content
// stream goes on after its data (as stored: nothing is unpacked).
void skipRemainingRows(ImageSourceData* d) {
    while (d->y < d->height && d->reader->readPackedRow()) ++d->y;
}

PixelMode imageSourceMode(PixelMode pageMode) {
    return pageMode == PixelMode::Bilevel ? PixelMode::Gray8 : pageMode;
}

// The next row of 1-bit samples as stored, for a PackedRowSource.
bool packedRowSource(void* data, const uint8_t** row) {
    auto* d = static_cast<ImageSourceData*>(data);
    if (d->y >= d->height) return false;
    startReading(d);
    const uint8_t* p = d->reader->readPackedRow();
    if (!p) return false;
    ++d->y;
    *row = p;
    return true;
}

// A reset reader over a stencil's stream with the row-source data over it,
// and the same rows packed. Rows unpacked (for a source that does not take
// them packed) are paid for from budget.
struct StencilInput {
    ImageSampleReader reader;
    ImageSourceData data;
    PackedRowSource packed{};
    StencilInput(Stream* stream, int width, int height, bool invert, PageWorkBudget* budget)
        : reader(stream, width, 1, 1, budget) {
        reader.reset();
        data.reader = &reader;
        data.width = width;
        data.height = height;
        data.stencilValue = invert ? 0 : 1;
        packed.read = &packedRowSource;
        packed.data = &data;
        // As stencilRowSource delivers them: the sample XOR the stencil value.
        packed.levels[0][0] = data.stencilValue;
        packed.levels[1][0] = static_cast<uint8_t>(data.stencilValue ^ 1);
    }
};

// The same for a sampled image converted by its colour map into rows of
// the given mode; an image of one 1-bit component also hands its rows out
// packed, with the colours of its two sample values.
struct ImageInput {
    ImageSampleReader reader;
    ImageSourceData data;
    PackedRowSource packedSource{};
    const PackedRowSource* packed = nullptr;
    // lazy: the stream is reset at the first row read (see resetOnFirstRow)
    // and is to be closed only when read() says it was.
    ImageInput(Stream* stream, int width, int height, ImageColorMap* colorMap, PixelMode mode,
               PageWorkBudget* budget, bool lazy = false)
        : reader(stream, width, colorMap->getComponentCount(), colorMap->getBits(), budget) {
        if (lazy) {
            data.resetOnFirstRow = true;
        } else {
            reader.reset();
        }
        data.reader = &reader;
        data.colorMap = colorMap;
        data.mode = mode;
        data.width = width;
        data.height = height;
        data.components = colorMap->getComponentCount();
        data.sampleScale = colorMap->getBits() > 8 ? 257 : 1;
        if (colorMap->getBits() == 1 && colorMap->getComponentCount() == 1) {
            packedSource.read = &packedRowSource;
            packedSource.data = &data;
            for (uint8_t sample = 0; sample < 2; ++sample) {
                if (mode == PixelMode::Rgb24 || mode == PixelMode::Bgr24)
                    colorMap->getRgbByteRow(&sample, packedSource.levels[sample], 1);
                else
                    colorMap->getGrayByteRow(&sample, packedSource.levels[sample], 1);
            }
            packed = &packedSource;
        }
    }
    bool read() const { return !data.resetOnFirstRow; }
};

}  // namespace

bool RasterDevice::stencilRowSource(void* data, uint8_t* row) {
    auto* d = static_cast<ImageSourceData*>(data);
    const uint8_t* p = nextSamples(d);
    if (!p) return false;
    for (int i = 0; i < d->width; ++i) row[i] = static_cast<uint8_t>((p[i] ^ d->stencilValue) & 1);
    return true;
}

bool RasterDevice::imageRowSource(void* data, uint8_t* colorRow, uint8_t*) {
    return nextColorRow(static_cast<ImageSourceData*>(data), colorRow) >= 0;
}

bool RasterDevice::colorKeyRowSource(void* data, uint8_t* colorRow, uint8_t* alphaRow) {
    auto* d = static_cast<ImageSourceData*>(data);
    const uint8_t* p = nextSamples(d);
    if (!p) return false;
    convertRow(d, p, colorRow);
    const int n = d->components;
    for (int x = 0; x < d->width; ++x) {
        bool keyed = true;
        for (int c = 0; c < n && keyed; ++c) {
            const int v = p[int64_t(x) * n + c] * d->sampleScale;
            keyed = v >= d->keyRanges[2 * c] && v <= d->keyRanges[2 * c + 1];
        }
        alphaRow[x] = keyed ? 0 : 255;
    }
    return true;
}

bool RasterDevice::maskedImageRowSource(void* data, uint8_t* colorRow, uint8_t* alphaRow) {
    auto* d = static_cast<ImageSourceData*>(data);
    const int row = nextColorRow(d, colorRow);
    if (row < 0) return false;
    const RasterBitmap* grid = d->maskGrid;
    const int gw = grid->getWidth(), gh = grid->getHeight();
    const int gy = static_cast<int>(int64_t(row) * gh / d->height);
    const uint8_t* bits = grid->getFirstRow() + int64_t(gy) * grid->getRowStride();
    for (int x = 0; x < d->width; ++x) {
        const int gx = gw == d->width ? x : static_cast<int>(int64_t(x) * gw / d->width);
        alphaRow[x] = (bits[gx >> 3] & (0x80 >> (gx & 7))) ? 255 : 0;
    }
    return true;
}

bool RasterDevice::prepareImageConversion(const PdfObject* reference, Stream* stream,
                                          ImageSourceData* d) {
    const bool rgb = d->mode == PixelMode::Rgb24 || d->mode == PixelMode::Bgr24;
    const int64_t steps = d->colorMap->pixelFunctionSteps(true, rgb);
    if (steps <= 0) return true;
    const int64_t rowBytes = convertedRowBytes(d);
    const int form = static_cast<int>(d->mode);
    ObjectRef key;
    // Colour-keyed rows need their samples: they are converted as drawn.
    const bool keyed = !d->keyRanges && ConvertedImageCache::keyOf(reference, stream, &key);
    const std::vector<uint8_t>* kept = keyed ? convertedImages.find(key, form) : nullptr;
    if (!kept || rowBytes <= 0 || kept->size() % size_t(rowBytes) != 0 ||
        kept->size() > size_t(rowBytes) * size_t(d->height)) {
        // The conversion runs the function at every pixel: paid for first.
        if (workBudget &&
            !workBudget->spendFunctionEvaluations(int64_t(d->width) * d->height, steps)) {
            ContentInterpreter::reportStop(workBudget, -1);
            return false;
        }
        const int64_t bytes = rowBytes * d->height;
        if (!keyed || rowBytes <= 0 || bytes > ConvertedImageCache::kMaxEntryBytes) return true;
        std::vector<uint8_t> rows(static_cast<size_t>(bytes));
        int made = 0;
        for (const uint8_t* p; made < d->height && (p = nextSamples(d)); ++made) {
            convertRow(d, p, rows.data() + made * rowBytes);
        }
        // Rows the page could not pay for are neither kept nor drawn.
        if (d->reader->refused()) {
            ContentInterpreter::reportStop(workBudget, -1);
            return false;
        }
        rows.resize(size_t(made) * size_t(rowBytes));
        kept = convertedImages.keep(key, form, std::move(rows));
        if (!kept) return true;
    }
    d->converted = kept->data();
    d->convertedRowBytes = rowBytes;
    d->convertedRows = static_cast<int>(kept->size() / size_t(rowBytes));
    d->convertedNext = 0;
    return true;
}

void RasterDevice::imageMatrix(const GraphicsState* state, double* m) {
    const double* c = state->matrix;
    m[0] = c[0];
    m[1] = c[1];
    m[2] = -c[2];
    m[3] = -c[3];
    m[4] = c[2] + c[4];
    m[5] = c[3] + c[5];
}

std::unique_ptr<RasterBitmap> RasterDevice::newMaskBitmap(
    bool antialias, std::unique_ptr<Rasterizer>* maskRasterizer, const double* m) {
    const int width = pageBitmap->getWidth(), height = pageBitmap->getHeight();
    // An upright image (the rasterizer's axis-aligned placement) paints
    // only the rows from the floor of its top edge to the floor of its
    // bottom edge, both into its mask and through it onto the page, so the
    // mask is read nowhere else: clearing those rows (and one more on each
    // side) is enough. For a small image on a page that is a small part of
    // the mask. Any other placement clears the whole mask.
    const bool rowsOnly = m && m[0] > 0 && m[1] == 0 && m[2] == 0 && m[3] != 0 && std::isfinite(m[3]) &&
                          std::isfinite(m[5]) && width > 0 && height > 0;
    int y0 = 0, y1 = height;
    if (rowsOnly) {
        const double h = height;
        y0 = static_cast<int>(std::clamp(std::floor(std::min(m[5], m[3] + m[5])) - 1, 0.0, h));
        y1 = static_cast<int>(std::clamp(std::floor(std::max(m[5], m[3] + m[5])) + 2, 0.0, h));
    }
    // A mask taken new from the system pays for the rows it clears first
    // (kFreshMaskPixelWeight); none is made when the page cannot afford it.
    if (workBudget && int64_t(width) * height >= kMemMappedBlockBytes && y1 > y0) {
        workBudget->spendPixels(int64_t(width) * (y1 - y0) * kFreshMaskPixelWeight);
        if (workBudget->stopped()) return nullptr;
    }
    auto mask = std::make_unique<RasterBitmap>(width, height, 1, PixelMode::Gray8, 0, 1);
    *maskRasterizer = partRasterizer(mask.get(), antialias, screenFor(mask->getMode()));
    if (rowsOnly && mask->hasRows()) {
        if (y1 > y0) {
            std::memset(mask->getFirstRow() + int64_t(y0) * mask->getRowStride(), 0,
                        size_t(y1 - y0) * size_t(mask->getRowStride()));
        }
        return mask;
    }
    const RasterColor zero{};
    (*maskRasterizer)->clear(zero, 0);
    return mask;
}

namespace {

std::unique_ptr<SolidColorPattern> whitePattern() {
    RasterColor c{};
    c.c[0] = c.c[1] = c.c[2] = 255;
    return std::make_unique<SolidColorPattern>(c);
}

}  // namespace

void RasterDevice::drawStencilMask(GraphicsState* state, PdfObject* reference, Stream* stream,
                                   int width, int height, bool invert, bool isInline) {
    if (state->fillColorSpace && state->fillColorSpace->isNonMarking()) {
        OutputDevice::drawStencilMask(state, reference, stream, width, height, invert, isInline);
        return;
    }
    StencilInput in(stream, width, height, invert, workBudget);
    double m[6];
    imageMatrix(state, m);
    rasterizer->fillImageMask(&RasterDevice::stencilRowSource, &in.data, width, height, m,
                              type3GlyphStack != nullptr, &in.packed);
    if (isInline) skipRemainingRows(&in.data);
    stream->close();
}

void RasterDevice::setSoftMaskFromStencil(GraphicsState* state, PdfObject* reference, Stream* stream,
                                          int width, int height, bool invert, bool isInline) {
    std::unique_ptr<Rasterizer> maskRasterizer;
    std::unique_ptr<RasterBitmap> mask = newMaskBitmap(true, &maskRasterizer);
    if (!mask) {
        // The page's work is given up: nothing more is painted, and an
        // inline image's data is only moved past.
        OutputDevice::drawStencilMask(state, reference, stream, width, height, invert, isInline);
        return;
    }
    maskRasterizer->setFillPattern(whitePattern());
    StencilInput in(stream, width, height, invert, workBudget);
    double m[6];
    imageMatrix(state, m);
    maskRasterizer->fillImageMask(&RasterDevice::stencilRowSource, &in.data, width, height, m,
                                  false, &in.packed);
    if (isInline) skipRemainingRows(&in.data);
    stream->close();
    maskRasterizer.reset();
    rasterizer->setSoftMask(mask.release());
}

void RasterDevice::drawSampledImage(GraphicsState* state, PdfObject* reference, Stream* stream,
                                    int width, int height, ImageColorMap* colorMap,
                                    const int* colorKeyRanges, bool isInline) {
    if (!colorMap) return;
    if (pageClamped && (width > kMaxPagePoints || height > kMaxPagePoints)) {
        OutputDevice::drawSampledImage(state, reference, stream, width, height, colorMap,
                                       colorKeyRanges, isInline);
        return;
    }
    ImageInput in(stream, width, height, colorMap, imageSourceMode(pageMode), workBudget);
    in.data.keyRanges = colorKeyRanges;
    if (!prepareImageConversion(reference, stream, &in.data)) {
        if (isInline) skipRemainingRows(&in.data);
        stream->close();
        return;
    }
    double m[6];
    imageMatrix(state, m);
    const PixelMode mode = in.data.mode;
    if (colorKeyRanges) {
        rasterizer->drawImage(&RasterDevice::colorKeyRowSource, &in.data, mode, true, width,
                              height, m);
    } else {
        rasterizer->drawImage(&RasterDevice::imageRowSource, &in.data, mode, false, width, height,
                              m, in.packed);
    }
    if (isInline) skipRemainingRows(&in.data);
    stream->close();
}

void RasterDevice::drawImageWithStencil(GraphicsState* state, PdfObject* reference,
                                        Stream* stream, int width, int height,
                                        ImageColorMap* colorMap, Stream* maskStream,
                                        int maskWidth, int maskHeight, bool maskInvert) {
    if (!colorMap) return;
    if (maskWidth > width || maskHeight > height) {
        // A mask finer than the image: drawn as a soft mask of 1-bit grey
        // samples, opaque where the stencil paints.
        PdfObject decode;
        decode.initArray(nullptr);
        PdfObject v;
        v.initInteger(maskInvert ? 0 : 1);
        decode.getArray()->add(&v);
        v.initInteger(maskInvert ? 1 : 0);
        decode.getArray()->add(&v);
        ImageColorMap maskMap(1, &decode, makeRef<DeviceGrayColorSpace>());
        drawImageWithSoftMask(state, reference, stream, width, height, colorMap, maskStream,
                              maskWidth, maskHeight, &maskMap);
        return;
    }

    // The mask on the image's own grid, 1 bit per image sample. A grid for
    // an overlarge declared size is made coarser rather than allocated at
    // the full size before any data has been read.
    int gridWidth = width, gridHeight = height;
    if (int64_t(width) * height > kMaxMaskGridPixels) {
        const double f = std::sqrt(double(kMaxMaskGridPixels) / (double(width) * double(height)));
        gridWidth = std::max(1, std::min(width, static_cast<int>(width * f)));
        gridHeight = std::max(1, std::min(height, static_cast<int>(height * f)));
    }
    RasterBitmap grid(gridWidth, gridHeight, 1, PixelMode::Bilevel, 0, 1);
    {
        Rasterizer gridRasterizer(&grid, false, screenFor(grid.getMode()));
        const RasterColor zero{};
        gridRasterizer.clear(zero, 0);
        gridRasterizer.setFillPattern(whitePattern());
        StencilInput mask(maskStream, maskWidth, maskHeight, maskInvert, workBudget);
        const double gm[6] = {double(gridWidth), 0, 0, double(gridHeight), 0, 0};
        gridRasterizer.fillImageMask(&RasterDevice::stencilRowSource, &mask.data, maskWidth,
                                     maskHeight, gm, false, &mask.packed);
        maskStream->close();
    }

    ImageInput in(stream, width, height, colorMap, imageSourceMode(pageMode), workBudget);
    in.data.maskGrid = &grid;
    if (!prepareImageConversion(reference, stream, &in.data)) {
        stream->close();
        return;
    }
    double m[6];
    imageMatrix(state, m);
    rasterizer->drawImage(&RasterDevice::maskedImageRowSource, &in.data, in.data.mode, true, width,
                          height, m);
    stream->close();
}

void RasterDevice::drawImageWithSoftMask(GraphicsState* state, PdfObject* reference,
                                         Stream* stream, int width, int height,
                                         ImageColorMap* colorMap, Stream* maskStream,
                                         int maskWidth, int maskHeight,
                                         ImageColorMap* maskColorMap) {
    if (!colorMap || !maskColorMap) return;
    double m[6];
    imageMatrix(state, m);
    std::unique_ptr<Rasterizer> maskRasterizer;
    std::unique_ptr<RasterBitmap> mask = newMaskBitmap(antialiasVectors, &maskRasterizer, m);
    if (!mask) return;
    {
        // A mask drawn before on this page may be painted from its copy,
        // without reading its stream again.
        ImageInput maskInput(maskStream, maskWidth, maskHeight, maskColorMap, PixelMode::Gray8,
                             workBudget, true);
        maskRasterizer->drawImage(&RasterDevice::imageRowSource, &maskInput.data, PixelMode::Gray8,
                                  false, maskWidth, maskHeight, m, maskInput.packed,
                                  softMaskCopy(reference));
        if (maskInput.read()) maskStream->close();
        trimSoftMaskCopies();
    }
    maskRasterizer.reset();
    // The image's own mask applies to this image only: the state is saved
    // around it so that a soft mask already in force comes back afterwards.
    rasterizer->saveState();
    ScopeGuard restore([this] { rasterizer->restoreState(); });
    rasterizer->setSoftMask(mask.release());
    drawSampledImage(state, reference, stream, width, height, colorMap, nullptr, false);
}

ScaledImageCopy* RasterDevice::softMaskCopy(const PdfObject* reference) {
    if (!reference || !reference->isRef()) return nullptr;
    const int number = reference->getRefNumber(), generation = reference->getRefGeneration();
    auto found = std::find_if(softMaskCopies.begin(), softMaskCopies.end(), [&](const auto& c) {
        return c->refNumber == number && c->refGeneration == generation;
    });
    std::unique_ptr<SoftMaskCopy> entry;
    if (found != softMaskCopies.end()) {
        entry = std::move(*found);
        softMaskCopies.erase(found);
        // Drawn before: worth a copy from now on.
        entry->copy.make = true;
    } else {
        entry = std::make_unique<SoftMaskCopy>();
        entry->refNumber = number;
        entry->refGeneration = generation;
        if (int(softMaskCopies.size()) >= kMaxSoftMaskCopies) softMaskCopies.erase(softMaskCopies.begin());
    }
    // Most recently used last.
    softMaskCopies.push_back(std::move(entry));
    return &softMaskCopies.back()->copy;
}

void RasterDevice::trimSoftMaskCopies() {
    int64_t total = 0;
    for (const auto& c : softMaskCopies) total += c->copy.bytes();
    // The least recently used copies go first; the newest one stays.
    while (total > kMaxSoftMaskCopyBytes && softMaskCopies.size() > 1) {
        total -= softMaskCopies.front()->copy.bytes();
        softMaskCopies.erase(softMaskCopies.begin());
    }
}
