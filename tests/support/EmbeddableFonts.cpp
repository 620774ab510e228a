/*
 * Prepares a Type 1, a TrueType and a bare CFF font program from installed fonts. It checks the
 * sources, has fontTools cut the TrueType and OpenType fonts down to the given text, then reads
 * the results back and splits the Type 1 file, which keeps all its glyphs. On false, *error holds
 * the reason and *out may be partly filled.
 */
#include "support/EmbeddableFonts.h"

namespace qvxtest {

namespace {

// The last two lines take the CFF table out of the subset OpenType file, because that table alone
// is the bare font program.
const char kSubsetProgram[] = R"(
import sys
from fontTools import subset
from fontTools.ttLib import TTFont
ttf, otf, out, text = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
for source, target in ((ttf, out + '/sub.ttf'), (otf, out + '/sub.otf')):
    options = subset.Options()
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    font = TTFont(source)
    subsetter.populate(text=text)
    subsetter.subset(font)
    font.save(target)
font = TTFont(out + '/sub.otf')
open(out + '/sub.cff', 'wb').write(font.getTableData('CFF '))
)";

}  // namespace

bool prepareEmbeddableFonts(const TempDir& dir, const std::string& text, EmbeddableFonts* out,
                            std::string* error) {
    const std::string t1Path = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
    const std::string ttfPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::string otfPath = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    // Checked before Python runs, so that the error can name the missing file.
    for (const std::string& path : {t1Path, ttfPath, otfPath}) {
        if (readFile(path).empty()) {
            *error = "font file missing: " + path;
            return false;
        }
    }
    std::string ignored;
    if (!runPython(kSubsetProgram, {ttfPath, otfPath, dir.path(), text}, &ignored)) {
        *error = "fontTools (python3-fonttools) could not subset the fonts";
        return false;
    }
    out->type1 = readFile(t1Path);
    out->trueType = readFile(dir.file("sub.ttf"));
    out->cff = readFile(dir.file("sub.cff"));
    // The URW .t1 files have a binary encrypted part.
    out->type1Parts = splitType1(out->type1);
    if (out->trueType.empty() || out->cff.empty() || out->type1Parts.binary.empty()) {
        *error = "font programs could not be prepared";
        return false;
    }
    return true;
}

}  // namespace qvxtest
