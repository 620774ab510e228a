// Pixel layouts of a RasterBitmap.
#pragma once

enum class PixelMode {
    Bilevel = 0,  // 1 bit per pixel, most significant bit first; set = white
    Gray8 = 1,    // one grey byte per pixel
    Rgb24 = 2,    // red, green, blue bytes
    Bgr24 = 3,    // blue, green, red bytes (the order of a 24-bit BMP)
};
