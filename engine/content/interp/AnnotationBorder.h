// AnnotationBorder: what the content interpreter needs of an annotation's
// border to draw it after the appearance (ISO 32000-1, 12.5.4): its style,
// width, dash pattern and colour.
#pragma once

enum class AnnotationBorderKind : int {
    Solid = 0,
    Dashed = 1,
    Underlined = 4,
};

struct AnnotationBorder {
    AnnotationBorderKind kind = AnnotationBorderKind::Solid;
    double width = 1;
    // The dash array (borrowed) and its length; used by a dashed border.
    const double* dash = nullptr;
    int dashCount = 0;
    // The colour, each component 0..1 (DeviceRGB).
    double r = 0, g = 0, b = 0;
};
