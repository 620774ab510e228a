/*
 * Draws synthetic pages, pushes them through an ImageWriter and collects what the tests compare
 * afterwards. A TestPage fills its bitmap first and then takes the BMP from it, and writePage
 * hands that BMP to the writer before applying the request's settings. Reading back goes through
 * one identify process whose output is split into fields and keyed by path. A file that could not
 * be read shows up as a missing key or as a result with ok false, not as an exception.
 */
#include "ImagePageFixture.h"

#include "support/TestPaths.h"

#include <cstdlib>

#include <dirent.h>

namespace apptest {

TestPage::TestPage(int width, int height)
    : bitmap(std::make_unique<RasterBitmap>(width, height, 1, PixelMode::Bgr24, 0, 1)) {
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap->getFirstRow() + static_cast<int64_t>(y) * bitmap->getRowStride();
        for (int x = 0; x < width; ++x) {
            int r = 255, g = 255, b = 255;
            // Integer division sets the block edges: on a 60 x 40 page red covers x 0 to 14 and y
            // 0 to 9, blue starts at x 45 and the text at y 30.
            if (y < height / 4 && x < width / 4) {
                g = b = 0;                         // red, top left
            } else if (y < height / 4 && x >= width * 3 / 4) {
                r = g = 0;                         // blue, top right
            } else if (y >= height * 3 / 4) {
                r = g = b = (x / 3 + y) % 4 == 0 ? 240 : 20;   // dark text block
            } else if (y >= height / 4) {
                // The divisor is width - 1 so that the last column reaches 255; a page one pixel
                // wide divides by 1 instead of 0.
                r = 255 * x / (width > 1 ? width - 1 : 1);
                g = 255 * y / (height > 1 ? height - 1 : 1);
                b = 128;
            }
            row[x * 3] = static_cast<uint8_t>(b);
            row[x * 3 + 1] = static_cast<uint8_t>(g);
            row[x * 3 + 2] = static_cast<uint8_t>(r);
        }
    }
    bmp = bitmap->toBottomUpBmp();
    bmpSize = bitmap->getBmpSize();
}

int writePage(ImageWriter& writer, TestPage& page, const WriteRequest& q, const std::string& path) {
    ImagePageSetup setup;
    setup.width = page.width();
    setup.height = page.height();
    setup.bitsPerPixel = q.bpp;
    setup.greyscale = q.grey;
    setup.formatCode = q.format;
    setup.outputFileName = path.c_str();
    setup.pageBitmap = page.bmp;
    setup.bitmapSize = page.bmpSize;
    setup.multiPage = q.multiPage;
    setup.alternateTiff = q.alternateTiff;
    // setup has to come before the setters, because a resolution set while the writer has no page
    // is dropped.
    writer.setup(setup);
    writer.setCompression(q.compression);
    writer.setQuality(q.quality);
    writer.setResolutionX(q.xDpi);
    writer.setResolutionY(q.yDpi);
    writer.setRotation(q.rotation);
    if (q.outWidth > 0 && q.outHeight > 0) writer.setOutputSize(q.outWidth, q.outHeight);
    return writer.write(path.c_str());
}

std::map<std::string, Identified> identifyAll(const std::vector<std::string>& paths) {
    std::map<std::string, Identified> all;
    std::vector<std::string> argv = {"identify", "-format", "%i|%m|%w|%h|%z|%[type]|%C|%x|%y|%n\n"};
    // The [0] suffix limits identify to the first frame; results are looked up by the path without
    // it.
    for (const std::string& p : paths) argv.push_back(p + "[0]");
    // The exit code is not 0 when any file fails; the others are still listed.
    qvxtest::CommandResult c = qvxtest::runCommand(argv);
    for (const std::string& line : qvxtest::splitLines(c.output)) {
        std::vector<std::string> f;
        std::string field;
        for (char ch : line) {
            if (ch == '|') {
                f.push_back(field);
                field.clear();
            } else {
                field += ch;
            }
        }
        f.push_back(field);
        // Other lines, such as error messages, do not split into ten fields. A path containing |
        // is dropped here too.
        if (f.size() != 10) continue;
        Identified r;
        r.format = f[1];
        r.width = std::atoi(f[2].c_str());
        r.height = std::atoi(f[3].c_str());
        r.depth = std::atoi(f[4].c_str());
        r.type = f[5];
        r.compression = f[6];
        r.xRes = std::atof(f[7].c_str());
        r.yRes = std::atof(f[8].c_str());
        r.scenes = std::atoi(f[9].c_str());
        r.ok = true;
        all[f[0]] = r;
    }
    return all;
}

Identified identify(const std::string& path) {
    std::map<std::string, Identified> all = identifyAll({path});
    auto it = all.find(path);
    return it == all.end() ? Identified{} : it->second;
}

std::set<std::string> folderEntries(const std::string& folder) {
    std::set<std::string> names;
    // A folder that cannot be opened gives the same empty set as an empty folder.
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.insert(n);
        }
        closedir(d);
    }
    return names;
}

}  // namespace apptest
