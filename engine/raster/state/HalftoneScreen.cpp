#include "raster/state/HalftoneScreen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/Memory.h"

namespace {

// The linear congruential generator the stochastic screen is defined with:
// state = state * 214013 + 2531011 (mod 2^32), each draw (state >> 16) &
// 0x7FFF. Private to the screen builder, so a screen never depends on other
// users of a random generator.
class ScreenRandom {
public:
    explicit ScreenRandom(uint32_t seed) : state(seed) {}
    int draw() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    }

private:
    uint32_t state;
};

}  // namespace

HalftoneScreen::HalftoneScreen(const ScreenParams* params) {
    const ScreenParams defaults;
    const ScreenParams& p = params ? *params : defaults;
    screenSize = 2;
    sizeLog2 = 1;
    while (screenSize < p.size && screenSize < kMaxScreenSize) {
        screenSize *= 2;
        ++sizeLog2;
    }
    const int radius = std::clamp(p.dotRadius, 0, kMaxScreenSize);
    if (p.kind == HalftoneKind::StochasticClustered) {
        while (screenSize < 2 * radius && screenSize < kMaxScreenSize) {
            screenSize *= 2;
            ++sizeLog2;
        }
    }
    thresholds.reset(static_cast<uint8_t*>(memAllocArray(screenSize * screenSize, 1)));
    std::memset(thresholds.get(), 0, size_t(screenSize) * size_t(screenSize));
    switch (p.kind) {
        case HalftoneKind::Dispersed: buildDispersed(); break;
        case HalftoneKind::Clustered: buildClustered(); break;
        case HalftoneKind::StochasticClustered: buildStochasticClustered(radius); break;
    }
    sizeMask = screenSize - 1;

    const double blackD = std::floor(p.blackThreshold * 255.0 + 0.5);
    const double whiteD = std::floor(p.whiteThreshold * 255.0 + 0.5);
    const int black = blackD < 1.0 || !(blackD == blackD) ? 1 : blackD > 255.0 ? 255 : int(blackD);
    const int white = whiteD > 255.0 || !(whiteD == whiteD) ? 255 : whiteD < 0.0 ? 0 : int(whiteD);
    const int n = screenSize * screenSize;
    for (int i = 0; i < n; ++i) {
        double u = std::floor(std::pow(thresholds[i] / 255.0, p.gamma) * 255.0 + 0.5);
        int v = !(u == u) ? 255 : u < 0 ? 0 : u > 255 ? 255 : int(u);
        if (v < black) {
            v = black;
        } else if (v >= white) {
            v = white;
        }
        thresholds[i] = static_cast<uint8_t>(v);
    }
}

HalftoneScreen::HalftoneScreen(const HalftoneScreen& other)
    : screenSize(other.screenSize), sizeMask(other.sizeMask), sizeLog2(other.sizeLog2) {
    const int n = screenSize * screenSize;
    thresholds.reset(static_cast<uint8_t*>(memAllocArray(n, 1)));
    std::memcpy(thresholds.get(), other.thresholds.get(), size_t(n));
}

HalftoneScreen::~HalftoneScreen() = default;

// Recursive Bayer fill: the depth is log2 of the screen size.
void HalftoneScreen::fillDispersed(int i, int j, int val, int delta, int offset) {
    const int mask = screenSize - 1;
    if (delta == 0) {
        const int n = screenSize * screenSize;
        thresholds[((i & mask) << sizeLog2) + (j & mask)] =
            static_cast<uint8_t>(1 + (254 * int64_t(val - 1)) / (n - 1));
        return;
    }
    const int d = delta / 2;
    fillDispersed(i, j, val, d, 4 * offset);
    fillDispersed(i + delta, j + delta, val + offset, d, 4 * offset);
    fillDispersed(i + delta, j, val + 2 * offset, d, 4 * offset);
    fillDispersed(i + 2 * delta, j + delta, val + 3 * offset, d, 4 * offset);
}

void HalftoneScreen::buildDispersed() {
    fillDispersed(screenSize / 2, screenSize / 2, 1, screenSize / 2, 1);
}

// Two dots per cell of screenSize x screenSize/2: the dot centres lie on the
// cell's diagonal corners, and thresholds are handed out from the pixel
// farthest from a dot centre inwards, each to a pixel and its partner in the
// other half of the screen.
void HalftoneScreen::buildClustered() {
    const int size = screenSize;
    const int h = size / 2;
    std::vector<double> dist(size_t(size) * size_t(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < h; ++x) {
            double u, v;
            if (x + y < h - 1) {
                u = x + 0.5;
                v = y + 0.5;
            } else {
                u = x + 0.5 - h;
                v = y + 0.5 - h;
            }
            dist[size_t(y) * h + x] = u * u + v * v;
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < h; ++x) {
            double u, v;
            if (x < y) {
                u = x + 0.5;
                v = y + 0.5 - h;
            } else {
                u = x + 0.5 - h;
                v = y + 0.5;
            }
            dist[size_t(h + y) * h + x] = u * u + v * v;
        }
    }
    const int64_t denom = 2 * int64_t(size) * h - 1;
    const int cells = size * h;
    for (int i = 0; i < cells; ++i) {
        int bestX = -1, bestY = -1;
        double best = -1.0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < h; ++x) {
                if (thresholds[(y << sizeLog2) + x] == 0 && dist[size_t(y) * h + x] > best) {
                    best = dist[size_t(y) * h + x];
                    bestX = x;
                    bestY = y;
                }
            }
        }
        if (bestX < 0) break;
        thresholds[(bestY << sizeLog2) + bestX] =
            static_cast<uint8_t>(1 + (254 * int64_t(2 * i)) / denom);
        const int partnerY = bestY < h ? bestY + h : bestY - h;
        thresholds[(partnerY << sizeLog2) + bestX + h] =
            static_cast<uint8_t>(1 + (254 * int64_t(2 * i + 1)) / denom);
    }
}

int HalftoneScreen::torusDistance(int x0, int y0, int x1, int y1) const {
    int dx = std::abs(x1 - x0);
    int dy = std::abs(y1 - y0);
    dx = std::min(dx, screenSize - dx);
    dy = std::min(dy, screenSize - dy);
    return dx * dx + dy * dy;
}

// Dots are scattered at random (a fixed seed, so the screen is the same on
// every run), kept apart by a template around each one; every pixel belongs
// to its nearest dot, and each dot's pixels get thresholds from 255 at the
// dot down to 1 at its farthest pixel.
void HalftoneScreen::buildStochasticClustered(int radius) {
    const int size = screenSize;
    const int mask = size - 1;
    const int n = size * size;
    struct Point {
        int x, y;
    };
    std::vector<Point> points(static_cast<size_t>(n));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) points[size_t(y) * size + x] = {x, y};
    }
    ScreenRandom random(123);
    for (int i = 0; i < n; ++i) {
        const int j = i + static_cast<int>((int64_t(random.draw()) * (n - i)) / 32768);
        std::swap(points[size_t(i)], points[size_t(j)]);
    }

    // Template of the area a dot keeps free: x * y <= r^2 (a product).
    const int t = radius + 1;
    std::vector<uint8_t> tmpl(size_t(t) * t);
    for (int y = 0; y < t; ++y) {
        for (int x = 0; x < t; ++x) tmpl[size_t(y) * t + x] = int64_t(x) * y <= int64_t(radius) * radius;
    }

    std::vector<uint8_t> covered(size_t(n), 0);
    std::vector<Point> dots;
    dots.reserve(32);
    for (const Point& pt : points) {
        if (covered[size_t(pt.y) * size + pt.x]) continue;
        dots.push_back(pt);
        for (int yy = 0; yy < t; ++yy) {
            for (int xx = 0; xx < t; ++xx) {
                if (!tmpl[size_t(yy) * t + xx]) continue;
                const int xa = (pt.x + xx) & mask, xb = (pt.x - xx) & mask;
                const int ya = (pt.y + yy) & mask, yb = (pt.y - yy) & mask;
                covered[size_t(ya) * size + xa] = 1;
                covered[size_t(ya) * size + xb] = 1;
                covered[size_t(yb) * size + xa] = 1;
                covered[size_t(yb) * size + xb] = 1;
            }
        }
    }

    // Nearest dot of every pixel; ties go to the earlier dot.
    const int dotCount = static_cast<int>(dots.size());
    std::vector<int> region(static_cast<size_t>(n));
    std::vector<int> distance(static_cast<size_t>(n));
    std::vector<int> perDot(size_t(dotCount) + 1, 0);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int best = 0, bestDist = torusDistance(x, y, dots[0].x, dots[0].y);
            for (int d = 1; d < dotCount; ++d) {
                const int dd = torusDistance(x, y, dots[size_t(d)].x, dots[size_t(d)].y);
                if (dd < bestDist) {
                    bestDist = dd;
                    best = d;
                }
            }
            region[size_t(y) * size + x] = best;
            distance[size_t(y) * size + x] = bestDist;
            ++perDot[size_t(best) + 1];
        }
    }
    for (int d = 0; d < dotCount; ++d) perDot[size_t(d) + 1] += perDot[size_t(d)];

    // Each dot's pixels, in row then column order, sorted by distance.
    std::vector<int> order(static_cast<size_t>(n));
    std::vector<int> fill(perDot.begin(), perDot.end() - 1);
    for (int i = 0; i < n; ++i) order[size_t(fill[size_t(region[size_t(i)])]++)] = i;
    for (int d = 0; d < dotCount; ++d) {
        auto b = order.begin() + perDot[size_t(d)];
        auto e = order.begin() + perDot[size_t(d) + 1];
        std::stable_sort(b, e, [&](int l, int r) { return distance[size_t(l)] < distance[size_t(r)]; });
        const int m = static_cast<int>(e - b);
        for (int k = 0; k < m; ++k) {
            // A dot owning a single pixel gets 255 there (no division by m - 1 = 0).
            const int v = m > 1 ? 255 - (254 * k) / (m - 1) : 255;
            const int pix = *(b + k);
            thresholds[((pix / size) << sizeLog2) + pix % size] = static_cast<uint8_t>(v);
        }
    }
}
