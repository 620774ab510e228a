// Settings of the configuration object: getters for the engine's readers and
// the setters through which the PostScript front end applies its options.
// Each one holds the object's lock for exactly its read or write.
#include <cstring>
#include <mutex>

#include "foundation/EngineConfig.h"

// The getter returns a copy made before the lock is released. The mutex is recursive, so code that
// already holds it on the same thread can call these accessors without deadlock.
#define QVX_CONFIG_GETTER(type, name, member)              \
    type EngineConfig::name() const {                      \
        std::lock_guard<std::recursive_mutex> hold(lock);  \
        return member;                                     \
    }
// Stores the value as given, with no range check, and touches no other member. The paper size
// setters are written out below because they must also update the imageable area.
#define QVX_CONFIG_SETTER(type, name, member)              \
    void EngineConfig::name(type value) {                  \
        std::lock_guard<std::recursive_mutex> hold(lock);  \
        member = value;                                    \
    }

// Width and height are two separate locked reads, so a setPSPaperSize on another thread can fall
// between them and give a mixed pair. Both are -1 after "match" or "original".
QVX_CONFIG_GETTER(int, getPSPaperWidth, psPaperWidth)
QVX_CONFIG_GETTER(int, getPSPaperHeight, psPaperHeight)
QVX_CONFIG_GETTER(int, getPSCrop, psCrop)
QVX_CONFIG_GETTER(int, getPSExpandSmaller, psExpandSmaller)
QVX_CONFIG_GETTER(int, getPSShrinkLarger, psShrinkLarger)
QVX_CONFIG_GETTER(int, getPSCenter, psCenter)
QVX_CONFIG_GETTER(int, getPSDuplex, psDuplex)
QVX_CONFIG_GETTER(PostScriptLevel, getPSLevel, psLevel)
QVX_CONFIG_GETTER(int, getPSEmbedType1, psEmbedType1)
QVX_CONFIG_GETTER(int, getPSEmbedTrueType, psEmbedTrueType)
QVX_CONFIG_GETTER(int, getPSEmbedCIDPostScript, psEmbedCIDPostScript)
QVX_CONFIG_GETTER(int, getPSEmbedCIDTrueType, psEmbedCIDTrueType)
QVX_CONFIG_GETTER(int, getPSFontPassthrough, psFontPassthrough)
QVX_CONFIG_GETTER(int, getPSPassThroughXObjects, psPassThroughXObjects)
QVX_CONFIG_GETTER(int, getImageMemoryLimit, imageMemoryLimit)
QVX_CONFIG_GETTER(int, getPSPreload, psPreload)
QVX_CONFIG_GETTER(int, getPSASCIIHex, psASCIIHex)
QVX_CONFIG_GETTER(int, getPSUncompressPreloadedImages, psUncompressPreloadedImages)
QVX_CONFIG_GETTER(int, getPSAlwaysRasterize, psAlwaysRasterize)
QVX_CONFIG_GETTER(int, getEnableFreeType, enableFreeType)
QVX_CONFIG_GETTER(int, getDisableFreeTypeHinting, disableFreeTypeHinting)
QVX_CONFIG_GETTER(int, getAntialias, antialias)
QVX_CONFIG_GETTER(int, getVectorAntialias, vectorAntialias)
QVX_CONFIG_GETTER(int, getStrokeAdjust, strokeAdjust)
QVX_CONFIG_GETTER(ScreenType, getScreenType, screenType)
QVX_CONFIG_GETTER(int, getScreenSize, screenSize)
QVX_CONFIG_GETTER(int, getScreenDotRadius, screenDotRadius)
QVX_CONFIG_GETTER(double, getScreenGamma, screenGamma)
QVX_CONFIG_GETTER(double, getScreenBlackThreshold, screenBlackThreshold)
QVX_CONFIG_GETTER(double, getScreenWhiteThreshold, screenWhiteThreshold)
QVX_CONFIG_GETTER(double, getMinLineWidth, minLineWidth)
QVX_CONFIG_GETTER(int, getDrawAnnotations, drawAnnotations)
QVX_CONFIG_GETTER(int, getMapNumericCharNames, mapNumericCharNames)
QVX_CONFIG_GETTER(int, getMapUnknownCharNames, mapUnknownCharNames)
QVX_CONFIG_GETTER(int, getPrintCommands, printCommands)

QVX_CONFIG_SETTER(int, setPSCrop, psCrop)
QVX_CONFIG_SETTER(int, setPSExpandSmaller, psExpandSmaller)
QVX_CONFIG_SETTER(int, setPSShrinkLarger, psShrinkLarger)
QVX_CONFIG_SETTER(int, setPSCenter, psCenter)
QVX_CONFIG_SETTER(int, setPSDuplex, psDuplex)
QVX_CONFIG_SETTER(PostScriptLevel, setPSLevel, psLevel)
QVX_CONFIG_SETTER(int, setPSEmbedType1, psEmbedType1)
QVX_CONFIG_SETTER(int, setPSEmbedTrueType, psEmbedTrueType)
QVX_CONFIG_SETTER(int, setPSPassThroughXObjects, psPassThroughXObjects)
QVX_CONFIG_SETTER(int, setImageMemoryLimit, imageMemoryLimit)
QVX_CONFIG_SETTER(int, setPSEmbedCIDPostScript, psEmbedCIDPostScript)
QVX_CONFIG_SETTER(int, setPSEmbedCIDTrueType, psEmbedCIDTrueType)
QVX_CONFIG_SETTER(int, setPSPreload, psPreload)
QVX_CONFIG_SETTER(int, setErrQuiet, errQuiet)

#undef QVX_CONFIG_GETTER
#undef QVX_CONFIG_SETTER

void EngineConfig::getPSImageableArea(int* llx, int* lly, int* urx, int* ury) const {
    // One lock covers all four reads, so the corners belong to the same setting. All four pointers
    // are written unconditionally and must not be null.
    std::lock_guard<std::recursive_mutex> hold(lock);
    *llx = psImageableArea[0];
    *lly = psImageableArea[1];
    *urx = psImageableArea[2];
    *ury = psImageableArea[3];
}

namespace {

// Paper names, case-sensitive; "match" and "original" take each page's size.
const struct {
    const char* name;
    // Sizes are in PostScript points, 72 to the inch: letter is 8.5 x 72 = 612 wide and 11 x 72 =
    // 792 high. "ledger" and "P11x17" are the same sheet in the two orientations.
    int width;
    int height;
} paperSizes[] = {
    {"match", -1, -1},  {"original", -1, -1}, {"letter", 612, 792}, {"legal", 612, 1008},
    {"A4", 595, 842},   {"A3", 842, 1190},    {"A0", 2380, 3368},   {"A1", 1684, 2380},
    {"A2", 1190, 1684}, {"A5", 420, 595},     {"A6", 298, 420},     {"B5", 500, 709},
    {"ledger", 1224, 792}, {"P11x17", 792, 1224},
};

}  // namespace

// Sets the paper size and resets the imageable area to the full sheet under one lock, so
// getPSImageableArea never sees half of the change. An unknown name returns false and leaves the
// old settings untouched. The name must not be null, since strcmp reads it.
bool EngineConfig::setPSPaperSize(const char* name) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    for (const auto& paper : paperSizes) {
        if (std::strcmp(name, paper.name) == 0) {
            psPaperWidth = paper.width;
            psPaperHeight = paper.height;
            psImageableArea[0] = 0;
            psImageableArea[1] = 0;
            // The upper right corner follows the paper: "A4" gives the area 0 0 595 842. For
            // "match" and "original" it becomes -1 -1, so readers of the area must handle that
            // marker before using it as a rectangle.
            psImageableArea[2] = psPaperWidth;
            psImageableArea[3] = psPaperHeight;
            return true;
        }
    }
    return false;
}

// Changes only the horizontal edges of the imageable area. After "A4", a width of 500 gives 0 0
// 500 842; after "match", it gives 0 0 500 -1 until the height is set too. Any earlier left or
// right margin is lost.
void EngineConfig::setPSPaperWidth(int width) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    psPaperWidth = width;
    psImageableArea[0] = 0;
    psImageableArea[2] = width;
}

// The vertical counterpart of setPSPaperWidth. Each setter touches only its own axis, so a custom
// size needs both calls, in either order. They lock separately, so another thread can read the new
// width with the old height between them.
void EngineConfig::setPSPaperHeight(int height) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    psPaperHeight = height;
    psImageableArea[1] = 0;
    psImageableArea[3] = height;
}
