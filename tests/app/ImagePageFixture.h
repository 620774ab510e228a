// Pages for the image writer tests: a RasterBitmap filled the way the raster
// device leaves a drawn page (24-bit BGR, top-down rows) and turned into the
// bottom-up BMP file the writer receives; and what ImageMagick's identify
// reports of a written file.
#pragma once

#include "ImageWriter.h"
#include "raster/RasterBitmap.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace apptest {

// A page of width x height pixels: white paper, a red block in the top left
// corner, a blue one in the top right, a dark text block at the bottom and a
// colour gradient in between.
struct TestPage {
    TestPage(int width, int height);
    std::unique_ptr<RasterBitmap> bitmap;
    uint8_t* bmp = nullptr;   // the BMP file
    int64_t bmpSize = 0;
    int width() const { return bitmap->getWidth(); }
    int height() const { return bitmap->getHeight(); }
};

// Runs setup with the page and the usual setters, as the raster interface
// does, then write. Returns write's result.
struct WriteRequest {
    int format = ImageFormatPng;
    int bpp = 24;
    bool grey = false;
    int compression = kCompressionUnset;
    int quality = 75;
    int xDpi = 120, yDpi = 120;
    int rotation = 0;
    int outWidth = 0, outHeight = 0;
    bool multiPage = false;
    bool alternateTiff = false;
};
int writePage(ImageWriter& writer, TestPage& page, const WriteRequest& request, const std::string& path);

// identify -format "%m|%w|%h|%z|%[type]|%C|%x|%y|%n" of the first frame.
struct Identified {
    bool ok = false;
    std::string format;   // ImageMagick's format name
    int width = 0, height = 0;
    int depth = 0;        // bits per channel
    std::string type;     // Bilevel, Grayscale, Palette, TrueColor, ...
    std::string compression;
    double xRes = 0, yRes = 0;
    int scenes = 0;
};
Identified identify(const std::string& path);
// Several files in one run of identify (starting it is the slow part); a
// file identify cannot read is missing from the map.
std::map<std::string, Identified> identifyAll(const std::vector<std::string>& paths);

// Names of the entries of a folder.
std::set<std::string> folderEntries(const std::string& folder);

}  // namespace apptest
