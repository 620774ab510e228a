// Image colour conversion, the per-row hot path of image drawing: row
// conversions of the common image kinds, and the per-pixel path for
// comparison. Release build only (scripts/build.sh release).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "content/color/ColorSpace.h"
#include "content/color/ImageColorMap.h"
#include "document/PdfObject.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"

namespace {

// Pixels in one row. It sizes the buffers and scales the item count, so every benchmark here
// converts the same number of pixels.
constexpr int kWidth = 4096;

// The literal is copied first, so the object is given a string of its own and not a pointer to
// constant text.
PdfObject name(const char* text) {
    PdfObject obj;
    obj.initName(copyCString(text));
    return obj;
}

// DeviceRGB, DeviceCMYK, [/Indexed /DeviceRGB 255 <lookup>], [/Separation
// /Spot /DeviceCMYK << type 2 function >>] or [/Lab << /WhitePoint ... >>],
// built in memory.
RefPtr<ColorSpace> space(int kind) {
    PdfObject obj;
    if (kind == 0) {
        obj = name("DeviceRGB");
    } else if (kind == 1) {
        obj = name("DeviceCMYK");
    } else if (kind == 2) {
        // The elements are added in the order the format fixes: family name, base space, highest
        // index, lookup table. The one item is refilled between adds.
        obj.initArray(nullptr);
        PdfObject item = name("Indexed");
        obj.getArray()->add(&item);
        item = name("DeviceRGB");
        obj.getArray()->add(&item);
        item.initInteger(255);
        obj.getArray()->add(&item);
        std::string table;
        // Highest index 255 means 256 entries of 3 bytes, 768 in all. The cast keeps the low 8
        // bits, so i = 37 gives 259, stored as 3.
        for (int i = 0; i < 256 * 3; ++i) table += static_cast<char>(i * 7);
        // The length is passed explicitly because the table holds zero bytes, the very first among
        // them; read as a C string it would end at once.
        item.initString(std::make_unique<ByteString>(table.data(), static_cast<int>(table.size())));
        obj.getArray()->add(&item);
    } else if (kind == 4) {
        obj.initArray(nullptr);
        PdfObject item = name("Lab");
        obj.getArray()->add(&item);
        item.initDict(static_cast<CrossRefTable*>(nullptr));
        PdfObject white;
        white.initArray(nullptr);
        // X, Y and Z of the white point; the format requires Y to be 1.
        for (double v : {0.9505, 1.0, 1.089}) {
            PdfObject n;
            n.initReal(v);
            white.getArray()->add(&n);
        }
        item.getDict()->add(copyCString("WhitePoint"), &white);
        obj.getArray()->add(&item);
    } else {
        // Kind 3 lands here, as does any number not tested above.
        obj.initArray(nullptr);
        PdfObject item = name("Separation");
        obj.getArray()->add(&item);
        item = name("Spot");
        obj.getArray()->add(&item);
        item = name("DeviceCMYK");
        obj.getArray()->add(&item);
        item.initDict(static_cast<CrossRefTable*>(nullptr));
        PdfObject value;
        value.initInteger(2);
        item.getDict()->add(copyCString("FunctionType"), &value);
        value.initArray(nullptr);
        for (int v : {0, 1}) {
            PdfObject n;
            n.initInteger(v);
            value.getArray()->add(&n);
        }
        item.getDict()->add(copyCString("Domain"), &value);
        // Exponent 1 makes the tint function linear over its domain 0 to 1.
        value.initInteger(1);
        item.getDict()->add(copyCString("N"), &value);
        obj.getArray()->add(&item);
    }
    return ColorSpace::parse(&obj);
}

void rows(benchmark::State& state, int kind, bool perPixel) {
    PdfObject decode;
    decode.initNull();
    // Built before the timed loop, so parsing the colour space is not part of the figures.
    ImageColorMap map(8, &decode, space(kind));
    const int components = map.getComponentCount();
    std::vector<uint8_t> samples(static_cast<size_t>(kWidth) * components);
    // 13 is odd, so the bytes run through all 256 values before repeating, and an indexed row
    // reaches every palette entry. For example i = 20 gives 260, stored as 4.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 13);
    std::vector<uint8_t> out(kWidth * 3);
    for (auto _ : state) {
        if (perPixel) {
            for (int x = 0; x < kWidth; ++x) {
                RgbColor rgb;
                map.getRgb(&samples[x * components], &rgb);
                out[3 * x] = componentToByte(rgb.r);
            }
        } else {
            map.getRgbByteRow(samples.data(), out.data(), kWidth);
        }
        // Hands the buffer to the library so that the compiler cannot drop the conversion as
        // unused work.
        benchmark::DoNotOptimize(out.data());
    }
    // Items are pixels, not samples, so rates compare directly between spaces with different
    // component counts.
    state.SetItemsProcessed(state.iterations() * kWidth);
}

// The second argument must match the kind numbers tested in space().
void DeviceRgbRow(benchmark::State& s) { rows(s, 0, false); }
void DeviceRgbPerPixel(benchmark::State& s) { rows(s, 0, true); }
void DeviceCmykRow(benchmark::State& s) { rows(s, 1, false); }
void IndexedRow(benchmark::State& s) { rows(s, 2, false); }
void IndexedPerPixel(benchmark::State& s) { rows(s, 2, true); }
void SeparationRow(benchmark::State& s) { rows(s, 3, false); }
void SeparationPerPixel(benchmark::State& s) { rows(s, 3, true); }
void LabRow(benchmark::State& s) { rows(s, 4, false); }

BENCHMARK(DeviceRgbRow);
BENCHMARK(DeviceRgbPerPixel);
BENCHMARK(DeviceCmykRow);
BENCHMARK(IndexedRow);
BENCHMARK(IndexedPerPixel);
BENCHMARK(SeparationRow);
BENCHMARK(SeparationPerPixel);
BENCHMARK(LabRow);

}  // namespace

BENCHMARK_MAIN();
