/*
 * Maps the stored type numbers to kinds and picks out the raster ones; the two numberings overlap
 * (0 is Level1 in one, Eps in the other), so a caller must know which section a number came from.
 */
#include "PostScriptKind.h"

bool isRasterPostScriptKind(PostScriptKind kind) {
    return kind == PostScriptKind::Level1Raster || kind == PostScriptKind::Level2Raster ||
           kind == PostScriptKind::Level3Raster || kind == PostScriptKind::EpsRaster;
}

std::optional<PostScriptKind> postScriptKindOf(int type) {
    // [PS] types 0..8 are the kinds of the same number; 9 is the form.
    if (type >= 0 && type <= static_cast<int>(PostScriptKind::Level3Separable)) {
        return static_cast<PostScriptKind>(type);
    }
    if (type == 9) return PostScriptKind::Form;
    return std::nullopt;
}

std::optional<PostScriptKind> epsKindOf(int type) {
    if (type == 0) return PostScriptKind::Eps;
    if (type == 1) return PostScriptKind::EpsRaster;
    return std::nullopt;
}
