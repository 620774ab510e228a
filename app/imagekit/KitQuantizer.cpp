// Colour analysis and depth reduction of the kit image.
//
// The quantizer is an octree colour quantizer (Gervautz and Purgathofer,
// "A simple method for color quantization: octree quantization", 1988): each
// colour walks down one level per bit of precision, and whenever the tree
// holds more leaves than colours wanted, the deepest inner node holding the
// fewest pixels folds its children into itself. The leaves' average colours
// form the palette, which a few rounds of k-means (Lloyd's algorithm) over a
// histogram of the image then move to the centres of the colours each entry
// stands for. An image that already has no more colours than wanted gets
// exactly its own colours.
#include "KitImage.h"

#include "imagekit/codecs/KitCodecs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace imagekit {

namespace {

uint32_t keyOf(int r, int g, int b) {
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

// Calls visit(r, g, b, count) for each run of equal colours in the image.
template <typename Visit>
void forEachColorRun(const KitImage& image, Visit visit) {
    std::vector<uint8_t> rgb(static_cast<size_t>(image.width()) * 3);
    for (int y = 0; y < image.height(); ++y) {
        rowAsRgb(image, y, rgb.data());
        int x = 0;
        while (x < image.width()) {
            const uint8_t* p = &rgb[static_cast<size_t>(x) * 3];
            int run = 1;
            while (x + run < image.width() && std::memcmp(p, p + run * 3, 3) == 0) ++run;
            visit(p[0], p[1], p[2], static_cast<uint64_t>(run));
            x += run;
        }
    }
}

// The distinct colours of the image when there are at most limit of them.
bool collectExactColors(const KitImage& image, int limit, std::vector<uint32_t>* out) {
    constexpr uint32_t kSlots = 4096;   // well above 256 colours, so probes stay short
    std::vector<uint32_t> table(kSlots, 0);   // key + 1; 0 is an empty slot
    bool fits = true;
    forEachColorRun(image, [&](int r, int g, int b, uint64_t) {
        if (!fits) return;
        uint32_t key = keyOf(r, g, b) + 1;
        uint32_t slot = (key * 2654435761u) >> 20;
        while (table[slot] != 0 && table[slot] != key) slot = (slot + 1) & (kSlots - 1);
        if (table[slot] == key) return;
        if (static_cast<int>(out->size()) >= limit) {
            fits = false;
            return;
        }
        table[slot] = key;
        out->push_back(key - 1);
    });
    return fits;
}

class OctreeQuantizer {
public:
    OctreeQuantizer(int maxColors, int depth) : maxColors_(maxColors), depth_(depth) {
        nodes_.emplace_back();
        reducible_.resize(static_cast<size_t>(depth));
        reducible_[0].push_back(0);
    }

    void add(int r, int g, int b, uint64_t count) {
        int node = 0;
        for (int level = 0;; ++level) {
            if (nodes_[node].leaf) {
                Node& n = nodes_[node];
                n.red += static_cast<uint64_t>(r) * count;
                n.green += static_cast<uint64_t>(g) * count;
                n.blue += static_cast<uint64_t>(b) * count;
                n.count += count;
                break;
            }
            int shift = 7 - level;
            int child = ((r >> shift) & 1) << 2 | ((g >> shift) & 1) << 1 | ((b >> shift) & 1);
            if (nodes_[node].children[child] < 0) {
                int index = static_cast<int>(nodes_.size());
                nodes_.emplace_back();
                nodes_[node].children[child] = index;
                if (level + 1 == depth_) {
                    nodes_[index].leaf = true;
                    ++leaves_;
                } else {
                    reducible_[static_cast<size_t>(level + 1)].push_back(index);
                }
            }
            nodes_[node].count += count;
            node = nodes_[node].children[child];
        }
        while (leaves_ > maxColors_) reduce();
    }

    int palette(KitColor* out) {
        int n = 0;
        collect(0, out, &n);
        return n;
    }

private:
    struct Node {
        uint64_t red = 0, green = 0, blue = 0, count = 0;
        int children[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        bool leaf = false;
    };

    void reduce() {
        int level = depth_ - 1;
        while (level > 0 && reducible_[static_cast<size_t>(level)].empty()) --level;
        std::vector<int>& list = reducible_[static_cast<size_t>(level)];
        if (list.empty()) return;
        // The inner node with the fewest pixels loses the least detail.
        auto pick = std::min_element(list.begin(), list.end(), [&](int a, int b) {
            return nodes_[static_cast<size_t>(a)].count < nodes_[static_cast<size_t>(b)].count;
        });
        int index = *pick;
        list.erase(pick);
        Node& n = nodes_[static_cast<size_t>(index)];
        int merged = 0;
        uint64_t red = 0, green = 0, blue = 0, count = 0;
        for (int& c : n.children) {
            if (c < 0) continue;
            const Node& child = nodes_[static_cast<size_t>(c)];
            red += child.red;
            green += child.green;
            blue += child.blue;
            count += child.count;
            ++merged;
            c = -1;
        }
        n.red = red;
        n.green = green;
        n.blue = blue;
        n.count = count;
        n.leaf = true;
        leaves_ -= merged - 1;
    }

    void collect(int index, KitColor* out, int* n) {
        const Node& node = nodes_[static_cast<size_t>(index)];
        if (node.leaf) {
            if (node.count > 0 && *n < maxColors_) {
                out[(*n)++] = kitRgb(static_cast<int>((node.red + node.count / 2) / node.count),
                                     static_cast<int>((node.green + node.count / 2) / node.count),
                                     static_cast<int>((node.blue + node.count / 2) / node.count));
            }
            return;
        }
        for (int c : node.children) {
            if (c >= 0) collect(c, out, n);
        }
    }

    int maxColors_;
    int depth_;
    int leaves_ = 0;
    std::vector<Node> nodes_;
    std::vector<std::vector<int>> reducible_;
};

// Nearest palette entry of a colour (the lowest index among equally near
// ones). A direct-mapped cache sits in front, because pages repeat their
// colours a great deal; behind it, the search looks only at the entries that
// can be nearest for some colour of the colour's 16 x 16 x 16 cell: those
// whose distance to the cell is at most the smallest farthest-point distance
// of any entry (the method of the Independent JPEG Group's two-pass
// quantizer).
class NearestColor {
public:
    NearestColor(const KitColor* palette, int count)
        : palette_(palette), count_(count), cache_(65536), cells_(4096), built_(4096, false) {}

    int find(int r, int g, int b) {
        uint32_t key = keyOf(r, g, b) + 1;
        Entry& e = cache_[(key * 2654435761u) >> 16];
        if (e.key == key) return e.index;
        size_t cell = static_cast<size_t>((r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
        if (!built_[cell]) build(cell, r >> 4 << 4, g >> 4 << 4, b >> 4 << 4);
        int best = 0;
        int bestDistance = 1 << 30;
        for (uint8_t i : cells_[cell]) {
            int dr = palette_[i].red - r, dg = palette_[i].green - g, db = palette_[i].blue - b;
            int d = dr * dr + dg * dg + db * db;
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
                if (d == 0) break;
            }
        }
        e.key = key;
        e.index = static_cast<uint8_t>(best);
        return best;
    }

private:
    struct Entry {
        uint32_t key = 0;
        uint8_t index = 0;
    };

    static int nearSquare(int v, int lo, int hi) {
        int d = v < lo ? lo - v : v > hi ? v - hi : 0;
        return d * d;
    }

    static int farSquare(int v, int lo, int hi) {
        int d = std::max(std::abs(v - lo), std::abs(v - hi));
        return d * d;
    }

    void build(size_t cell, int r0, int g0, int b0) {
        int limit = 1 << 30;
        for (int i = 0; i < count_; ++i) {
            const KitColor& p = palette_[i];
            limit = std::min(limit, farSquare(p.red, r0, r0 + 15) + farSquare(p.green, g0, g0 + 15) +
                                        farSquare(p.blue, b0, b0 + 15));
        }
        for (int i = 0; i < count_; ++i) {
            const KitColor& p = palette_[i];
            int near = nearSquare(p.red, r0, r0 + 15) + nearSquare(p.green, g0, g0 + 15) +
                       nearSquare(p.blue, b0, b0 + 15);
            if (near <= limit) cells_[cell].push_back(static_cast<uint8_t>(i));
        }
        built_[cell] = true;
    }

    const KitColor* palette_;
    int count_;
    std::vector<Entry> cache_;
    std::vector<std::vector<uint8_t>> cells_;
    std::vector<bool> built_;
};

// Lloyd refinement of a palette over a histogram of 5-bit cells, each cell
// holding the exact sum of its colours.
void refinePalette(const KitImage& image, KitColor* palette, int n) {
    struct Cell {
        uint64_t red = 0, green = 0, blue = 0, count = 0;
    };
    std::vector<Cell> cells(32768);
    forEachColorRun(image, [&](int r, int g, int b, uint64_t count) {
        Cell& c = cells[static_cast<size_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3))];
        c.red += static_cast<uint64_t>(r) * count;
        c.green += static_cast<uint64_t>(g) * count;
        c.blue += static_cast<uint64_t>(b) * count;
        c.count += count;
    });
    struct Used {
        int r, g, b;
        const Cell* cell;
    };
    std::vector<Used> used;
    for (const Cell& c : cells) {
        if (c.count == 0) continue;
        used.push_back(Used{static_cast<int>(c.red / c.count), static_cast<int>(c.green / c.count),
                            static_cast<int>(c.blue / c.count), &c});
    }
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<Cell> sums(static_cast<size_t>(n));
        for (const Used& u : used) {
            int best = 0, bestDistance = 1 << 30;
            for (int i = 0; i < n; ++i) {
                int dr = palette[i].red - u.r, dg = palette[i].green - u.g, db = palette[i].blue - u.b;
                int d = dr * dr + dg * dg + db * db;
                if (d < bestDistance) {
                    bestDistance = d;
                    best = i;
                }
            }
            Cell& s = sums[static_cast<size_t>(best)];
            s.red += u.cell->red;
            s.green += u.cell->green;
            s.blue += u.cell->blue;
            s.count += u.cell->count;
        }
        for (int i = 0; i < n; ++i) {
            const Cell& s = sums[static_cast<size_t>(i)];
            if (s.count == 0) continue;
            palette[i] = kitRgb(static_cast<int>((s.red + s.count / 2) / s.count),
                                static_cast<int>((s.green + s.count / 2) / s.count),
                                static_cast<int>((s.blue + s.count / 2) / s.count));
        }
    }
}

}  // namespace

int KitImage::quantize(int maxColors, int colorBits, KitColor* palette) {
    if (!isValid()) {
        fail("No image");
        return 0;
    }
    if (!palette || maxColors < 2 || maxColors > 256 || colorBits < 1 || colorBits > 8) {
        fail("Invalid quantizer parameters");
        return 0;
    }
    if (isGrey() && paletteSize() <= maxColors) {
        std::memcpy(palette, palette_, static_cast<size_t>(paletteSize()) * sizeof(KitColor));
        return paletteSize();
    }
    std::vector<uint32_t> exact;
    if (collectExactColors(*this, maxColors, &exact)) {
        std::sort(exact.begin(), exact.end());
        for (size_t i = 0; i < exact.size(); ++i) {
            palette[i] = kitRgb(exact[i] >> 16 & 255, exact[i] >> 8 & 255, exact[i] & 255);
        }
        return static_cast<int>(exact.size());
    }
    OctreeQuantizer octree(maxColors, colorBits);
    forEachColorRun(*this, [&](int r, int g, int b, uint64_t n) { octree.add(r, g, b, n); });
    int n = octree.palette(palette);
    refinePalette(*this, palette, n);
    return n;
}

bool KitImage::decreaseBpp(int bpp, bool errorDiffusion, const KitColor* palette, int colors) {
    if (!isValid()) return fail("No image");
    if (bpp != 1 && bpp != 4 && bpp != 8) return fail("Unsupported bit depth");
    if (errorDiffusion) return fail("Error diffusion is not supported");
    int slots = 1 << bpp;
    KitColor target[256];
    int count = 0;
    bool threshold = false;
    if (palette) {
        if (colors < 1) return fail("Empty palette");
        count = std::min(colors, slots);
        std::memcpy(target, palette, static_cast<size_t>(count) * sizeof(KitColor));
    } else {
        count = slots;
        for (int i = 0; i < slots; ++i) {
            int v = i * 255 / (slots - 1);
            target[i] = kitRgb(v, v, v);
        }
        threshold = true;   // grey levels by luminance rather than a colour search
    }
    KitImage out;
    if (!out.create(width_, height_, bpp)) return fail(out.lastError());
    out.setPalette(target, count);

    auto indexOf = [&](NearestColor& nearest, int r, int g, int b) {
        if (!threshold) return nearest.find(r, g, b);
        int lum = kitLuminance(r, g, b);
        return slots == 2 ? (lum >= 128 ? 1 : 0) : (lum * (slots - 1) + 127) / 255;
    };
    NearestColor nearest(target, count);
    if (bpp_ <= 8) {
        int map[256];
        for (int i = 0; i < paletteSize(); ++i) {
            map[i] = indexOf(nearest, palette_[i].red, palette_[i].green, palette_[i].blue);
        }
        for (int row = 0; row < height_; ++row) {
            const uint8_t* src = storedRow(row);
            uint8_t* dst = out.mutableStoredRow(row);
            for (int x = 0; x < width_; ++x) out.setIndexAt(dst, x, map[indexAt(src, x)]);
        }
    } else {
        for (int row = 0; row < height_; ++row) {
            const uint8_t* src = storedRow(row);
            uint8_t* dst = out.mutableStoredRow(row);
            for (int x = 0; x < width_; ++x) {
                const uint8_t* p = src + x * 3;
                out.setIndexAt(dst, x, indexOf(nearest, p[2], p[1], p[0]));
            }
        }
    }
    adoptPixels(out);
    return true;
}

}  // namespace imagekit
