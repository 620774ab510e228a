/*
 * Has a Python script open image files with PIL and turns its output into ReadBack records. The
 * facts come back as one tab-separated line per file, the pixels through side files named after
 * the image with .readback and the frame number added. Results match the given paths by position,
 * and a record's ok stays false until its line has been read in full.
 */
#include "support/ImageReadBack.h"

#include "support/TestPaths.h"

#include <cstdlib>

namespace qvxtest {

bool havePil() {
    // -1 means not tried yet; the answer is kept, so Python starts for this check only once in a
    // process.
    static int known = -1;
    if (known < 0) known = qvxtest::runCommand({qvxtest::systemPython(), "-c", "import PIL.Image"}).exitCode == 0;
    return known == 1;
}


namespace {

// Prints one tab-separated line of facts and writes each frame's RGB bytes
// to OUT.N. Header fields are read from the file's own bytes where PIL does
// not report them.
const char* kReader = R"PY(
import sys, struct
from PIL import Image
def describe(path, out):
    data = open(path, 'rb').read()
    im = Image.open(path)
    fmt = im.format
    bits, kind, comp = 0, '', 0
    if fmt == 'PNG':
        bits = data[24] * {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[data[25]]
        kind = {0: 'grey', 2: 'rgb', 3: 'palette'}.get(data[25], '?')
    elif fmt == 'BMP':
        bits = struct.unpack('<H', data[28:30])[0]
    elif fmt == 'GIF':
        bits = (data[10] & 7) + 1
    elif fmt == 'TIFF':
        bps = im.tag_v2.get(258, (1,))
        bits = sum(bps) if isinstance(bps, tuple) else bps * im.tag_v2.get(277, 1)
        comp = im.tag_v2.get(259, 1)
        kind = {0: 'miniswhite', 1: 'minisblack', 2: 'rgb', 3: 'palette', 6: 'ycbcr'}.get(im.tag_v2.get(262), '?')
    elif fmt == 'JPEG':
        bits = 8 * len(im.getbands())
        kind = 'progressive' if im.info.get('progressive') or im.info.get('progression') else 'baseline'
    dpi = im.info.get('dpi', (0, 0))
    frames = getattr(Image.open(path), 'n_frames', 1)
    print('\t'.join(str(v) for v in [fmt, im.size[0], im.size[1], im.mode, bits, kind, comp,
                                       float(dpi[0]), float(dpi[1]), frames]))
    for i in range(frames):
        # A fresh object per frame: PIL 9.4 mixes up the palette of a later
        # frame once n_frames has been asked of the same object.
        im = Image.open(path)
        im.seek(i)
        open('%s.%d' % (out, i), 'wb').write(im.convert('RGB').tobytes())

for k in range(1, len(sys.argv), 2):
    try:
        describe(sys.argv[k], sys.argv[k + 1])
    except Exception as e:
        print('ERROR', str(e).replace('\n', ' '))
)PY";

}  // namespace

// One line of the reader's output; the frames' pixels are in rgbBase.N.
ReadBack parseLine(const std::string& line, const std::string& rgbBase);

std::vector<ReadBack> readBack(const std::vector<std::string>& paths) {
    std::vector<ReadBack> all(paths.size());
    std::vector<std::string> args;
    for (const std::string& p : paths) {
        args.push_back(p);
        // The script takes its arguments in pairs, an image and the base name for that image's
        // frame files.
        args.push_back(p + ".readback");
    }
    std::string out;
    // On failure the caller still gets one record per path, each with ok false.
    if (!qvxtest::runPython(kReader, args, &out)) return all;
    std::vector<std::string> lines = qvxtest::splitLines(out);
    // A file that PIL cannot open still prints an ERROR line, which keeps the later lines in step
    // with their paths.
    for (size_t i = 0; i < paths.size() && i < lines.size(); ++i) all[i] = parseLine(lines[i], paths[i] + ".readback");
    return all;
}

ReadBack readBack(const std::string& path) { return readBack(std::vector<std::string>{path})[0]; }

ReadBack parseLine(const std::string& line, const std::string& rgbBase) {
    ReadBack r;
    std::vector<std::string> f = qvxtest::splitTabs(line);
    // The script prints ten facts; an ERROR line splits into fewer fields and so leaves ok false.
    if (f.size() != 10) return r;
    r.format = f[0];
    r.width = std::atoi(f[1].c_str());
    r.height = std::atoi(f[2].c_str());
    r.mode = f[3];
    r.bits = std::atoi(f[4].c_str());
    r.kind = f[5];
    r.compression = std::atoi(f[6].c_str());
    r.xDpi = std::atof(f[7].c_str());
    r.yDpi = std::atof(f[8].c_str());
    r.frames = std::atoi(f[9].c_str());
    // Two frames of a.gif, for example, are read from a.gif.readback.0 and a.gif.readback.1.
    for (int i = 0; i < r.frames; ++i) {
        std::string bytes = qvxtest::readFile(rgbBase + "." + std::to_string(i));
        r.rgb.emplace_back(bytes.begin(), bytes.end());
    }
    r.ok = true;
    return r;
}

}  // namespace qvxtest
