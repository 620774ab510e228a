// The kinds of a PostScript or EPS run, and how the [PS] and [EPS] "type"
// settings name them: [PS] type 0..8 are kinds 0..8, type 9 kind 11;
// [EPS] type 0 kind 9, type 1 kind 10.
#pragma once

#include <optional>

enum class PostScriptKind : int {
    Level1 = 0,
    Level1Raster = 1,
    Level1Separable = 2,
    Level2 = 3,
    Level2Raster = 4,
    Level2Separable = 5,
    Level3 = 6,
    Level3Raster = 7,
    Level3Separable = 8,
    Eps = 9,
    EpsRaster = 10,
    Form = 11,
};

// The kinds whose pages are drawn as pictures (through the raster
// conversion interface).
bool isRasterPostScriptKind(PostScriptKind kind);
// The kind of [PS] type 0..9 and of [EPS] type 0..1; nothing for others.
std::optional<PostScriptKind> postScriptKindOf(int type);
std::optional<PostScriptKind> epsKindOf(int type);
