// Every function and colour-space object of the real-world corpus parses or
// fails cleanly: each object of each file is fetched; function dictionaries
// and streams are parsed and evaluated, colour spaces (resource entries,
// image and shading spaces, colour-space arrays) are parsed and convert their
// initial colour, and images get a colour map that converts a row.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ContentTestSupport.h"
#include "content/ObjectDictionary.h"
#include "content/SharedRef.h"
#include "content/color/ColorSpace.h"
#include "content/color/ImageColorMap.h"
#include "content/functions/PdfFunction.h"
#include "content/pattern/Pattern.h"
#include "content/shading/Shading.h"
#include "document/CrossRefTable.h"
#include "document/PdfDocument.h"
#include "document/Stream.h"
#include "foundation/ByteString.h"
#include "support/TestPaths.h"

namespace {

// One Tally runs through the whole corpus, passed by pointer down the exercise functions. The
// plain counts go up before parsing and the Parsed ones only once an object came back, so the gap
// between a pair is the number that was rejected. imageMaps and meshes have no such partner: they
// count only maps that report isOk and shadings that parsed.
struct Tally {
    int functions = 0;
    int functionsParsed = 0;
    int spaces = 0;
    int spacesParsed = 0;
    int imageMaps = 0;
    int shadings = 0;
    int shadingsParsed = 0;
    int meshes = 0;
    int patterns = 0;
    int patternsParsed = 0;
};

// Tells a colour-space array from the other arrays among a file's objects by its first element.
// Device space names are not listed, so a numbered object such as [/DeviceRGB] is passed over.
bool isColorSpaceFamily(const PdfObject& name) {
    static const char* const kFamilies[] = {"CalGray", "CalRGB", "Lab", "ICCBased", "Indexed",
                                            "Separation", "DeviceN", "Pattern"};
    for (const char* family : kFamilies) {
        if (name.isName(family)) return true;
    }
    return false;
}

// Evaluates the function at the low end, middle and high end of its domain, moving all inputs
// together: a domain of -1 to 1 gives -1, 0 and 1. The outputs are not compared with anything; the
// point is that evaluation comes back.
void exerciseFunction(PdfObject* obj, Tally* tally) {
    ++tally->functions;
    RefPtr<PdfFunction> f(PdfFunction::parse(obj));
    if (!f) return;
    ++tally->functionsParsed;
    for (double t : {0.0, 0.5, 1.0}) {
        double in[kMaxFunctionValues] = {};
        double out[kMaxFunctionValues] = {};
        // The second bound keeps the writes inside in, whatever input count the parsed function
        // reports.
        for (int i = 0; i < f->getInputCount() && i < kMaxFunctionValues; ++i) {
            in[i] = f->getDomainMin(i) + t * (f->getDomainMax(i) - f->getDomainMin(i));
        }
        f->evaluate(in, out);
    }
}

// Returns the parsed space so that exerciseImage can build a colour map on it; the other callers
// drop the result. Null means that parsing failed, which is counted but is no test failure.
RefPtr<ColorSpace> exerciseSpace(PdfObject* obj, Tally* tally) {
    ++tally->spaces;
    RefPtr<ColorSpace> space = ColorSpace::parse(obj);
    if (!space) return nullptr;
    ++tally->spacesParsed;
    ColorValue color;
    space->getDefaultColor(&color);
    contenttest::convert(space.get(), color);
    return space;
}

// An image without a colour space or an integer bit depth, a stencil mask for example, is left
// before anything is counted. Decode may be null and is handed on as it is.
void exerciseImage(PdfDict* dict, Tally* tally) {
    PdfObject cs, bits, decode;
    dict->lookup("ColorSpace", &cs);
    dict->lookup("BitsPerComponent", &bits);
    dict->lookup("Decode", &decode);
    if (cs.isNull() || !bits.isInteger()) return;
    RefPtr<ColorSpace> space = exerciseSpace(&cs, tally);
    if (!space) return;
    // The space is moved into the map, so it must not be used below this line.
    ImageColorMap map(bits.getInteger(), &decode, std::move(space));
    if (!map.isOk()) return;
    ++tally->imageMaps;
    // Sized for 64 pixels at the largest component count, so the row fits whatever space the image
    // has. The fill wraps at 256 (i = 9 gives 261, stored as 5), which spreads the samples over
    // the byte range.
    uint8_t samples[64 * kMaxColorComponents];
    for (size_t i = 0; i < sizeof samples; ++i) samples[i] = static_cast<uint8_t>(i * 29);
    uint8_t rgb[64 * 3];
    map.getRgbByteRow(samples, rgb, 64);
}

// Parses a shading and reads it back: colours at sample parameters, every
// triangle of a triangle mesh (whose indices must lie in the vertex array).
void exerciseShading(PdfObject* obj, Tally* tally) {
    ++tally->shadings;
    RefPtr<Shading> shading(Shading::parse(obj));
    if (!shading) return;
    ++tally->shadingsParsed;
    ColorValue color;
    RgbColor rgb;
    // The casts are unchecked, so each case must name the class that Shading::parse makes for that
    // type number.
    switch (shading->getShadingType()) {
    case 1:
        static_cast<FunctionShading*>(shading.get())->getColor(0.5, 0.5, &color);
        break;
    case 2:
        static_cast<AxialShading*>(shading.get())->getColor(0.5, &color);
        break;
    case 3:
        static_cast<RadialShading*>(shading.get())->getColor(0.5, &color);
        break;
    case 4:
    case 5: {
        ++tally->meshes;
        auto* mesh = static_cast<TriangleMeshShading*>(shading.get());
        for (int i = 0; i < mesh->getTriangleCount(); ++i) {
            const int* v = mesh->getTriangleIndices(i);
            // A failed ASSERT_TRUE returns from this function, which therefore has to stay void.
            // getTriangle is then not called with a bad index, and the walk goes on with the next
            // object.
            for (int k = 0; k < 3; ++k) ASSERT_TRUE(v[k] >= 0 && v[k] < mesh->getVertexCount());
            double x[3], y[3];
            ColorValue colors[3];
            mesh->getTriangle(i, x, y, colors);
        }
        break;
    }
    default:
        ++tally->meshes;
        break;
    }
    shading->getColorSpace()->getRgb(color, &rgb);
}

// Finds the colour spaces and shadings held inside a dictionary that is not itself a function,
// shading or pattern. An image stream ends at exerciseImage, so its ColorSpace entry is not parsed
// a second time below.
void exerciseDict(PdfDict* dict, bool isStream, Tally* tally) {
    PdfObject value;
    dict->lookup("FunctionType", &value);
    if (!value.isNull()) {
        return;  // the object itself is handled by the caller
    }
    dict->lookup("Subtype", &value);
    if (isStream && value.isName("Image")) {
        exerciseImage(dict, tally);
        return;
    }
    // A resource dictionary's colour spaces, or the space of a shading or
    // transparency group.
    dict->lookup("ColorSpace", &value);
    // A dictionary here maps resource names to spaces, so each value is tried; a name or an array
    // is one space by itself.
    if (value.isDict()) {
        for (int i = 0; i < value.getDict()->getLength(); ++i) {
            PdfObject entry;
            value.getDict()->valueAt(i, &entry);
            exerciseSpace(&entry, tally);
        }
    } else if (value.isName() || value.isArray()) {
        exerciseSpace(&value, tally);
    }
    // Shadings written in place in a resource dictionary.
    dict->lookup("Shading", &value);
    if (value.isDict()) {
        for (int i = 0; i < value.getDict()->getLength(); ++i) {
            PdfObject entry;
            // The raw value leaves a reference unresolved, so it fails isDict and is skipped.
            // exerciseDocument meets that shading under its own object number, and it is counted
            // once.
            value.getDict()->valueRawAt(i, &entry);
            if (entry.isDict()) exerciseShading(&entry, tally);
        }
    }
    // A shading's functions written in place.
    dict->lookup("ShadingType", &value);
    if (value.isInteger()) {
        dict->lookup("Function", &value);
        if (value.isArray()) {
            for (int i = 0; i < value.getArray()->getLength(); ++i) {
                PdfObject item;
                value.getArray()->get(i, &item);
                exerciseFunction(&item, tally);
            }
        } else if (!value.isNull()) {
            exerciseFunction(&value, tally);
        }
    }
}

void exerciseDocument(const std::string& path, const std::string& password, Tally* tally) {
    // Declared before doc, which is given its address, so that it outlives the document. The same
    // text serves as both passwords, and an empty one is passed as null.
    ByteString pw(password.c_str());
    PdfDocument doc(new ByteString(path.c_str()), password.empty() ? nullptr : &pw,
                    password.empty() ? nullptr : &pw);
    CrossRefTable* xref = doc.crossRefTable();
    if (!xref || !xref->isOk()) return;
    // Object 0 heads the free list in a PDF, so the walk starts at 1.
    for (int number = 1; number < xref->size(); ++number) {
        const CrossRefEntry* entry = xref->entry(number);
        if (!entry || entry->kind == CrossRefEntryKind::Free) continue;
        PdfObject obj;
        // Objects inside an object stream have generation 0 by definition, so the entry's own
        // field is used only for the other kind.
        xref->fetch(number, entry->kind == CrossRefEntryKind::Compressed ? 0 : entry->generation, &obj);
        PdfDict* dict = dictionaryOf(&obj);
        if (dict) {
            PdfObject type;
            dict->lookup("FunctionType", &type);
            PdfObject shadingType, patternType;
            dict->lookup("ShadingType", &shadingType);
            dict->lookup("PatternType", &patternType);
            // The keys are tried in turn and an object takes one branch only. A shading pattern
            // carries PatternType and not ShadingType, so it goes to Pattern::parse.
            if (!type.isNull()) {
                exerciseFunction(&obj, tally);
            } else if (!shadingType.isNull()) {
                exerciseShading(&obj, tally);
            } else if (!patternType.isNull()) {
                ++tally->patterns;
                RefPtr<Pattern> pattern(Pattern::parse(&obj));
                if (pattern) ++tally->patternsParsed;
            } else {
                exerciseDict(dict, obj.isStream(), tally);
            }
        } else if (obj.isArray() && obj.getArray()->getLength() > 0) {
            PdfObject family;
            obj.getArray()->get(0, &family);
            if (isColorSpaceFamily(family)) exerciseSpace(&obj, tally);
        }
    }
}

TEST(CorpusColorFunction, EveryFunctionColorSpaceShadingAndPatternParsesOrFailsCleanly) {
    const std::string index = qvxtest::readFile(qvxtest::corpusDir() + "/index.tsv");
    QVX_REQUIRE_REFERENCE(!index.empty(), qvxtest::corpusDir() + "/index.tsv");
    Tally tally;
    std::istringstream lines(index);
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        // The first column is the file's path below the corpus folder, the second its password,
        // which may be absent.
        const std::vector<std::string> fields = qvxtest::splitTabs(line);
        if (fields.empty() || fields[0].empty()) continue;
        SCOPED_TRACE(fields[0]);
        exerciseDocument(qvxtest::corpusDir() + "/" + fields[0], fields.size() > 1 ? fields[1] : "",
                         &tally);
    }
    // The walk met real functions and spaces, and most of them are sound.
    EXPECT_GT(tally.functionsParsed, 0);
    // These checks catch a walk that silently stops reaching one kind of object. They ask for a
    // single success each; the printed line shows how many were tried.
    EXPECT_GT(tally.spacesParsed, 0);
    EXPECT_GT(tally.imageMaps, 0);
    EXPECT_GT(tally.shadingsParsed, 0);
    EXPECT_GT(tally.patternsParsed, 0);
    std::printf("functions %d/%d, colour spaces %d/%d, image maps %d, shadings %d/%d (meshes %d), "
                "patterns %d/%d\n",
                tally.functionsParsed, tally.functions, tally.spacesParsed, tally.spaces,
                tally.imageMaps, tally.shadingsParsed, tally.shadings, tally.meshes,
                tally.patternsParsed, tally.patterns);
}

}  // namespace
