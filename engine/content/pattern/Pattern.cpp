/*
 * Turns a resolved pattern object into an immutable, reference-counted pattern. The base parse
 * picks the kind by PatternType and hands over to that kind's own parse, which reads the keys into
 * locals first and builds the object last, so a half-read pattern is never visible. Tiling
 * patterns are lenient: bad keys are reported and replaced by defaults. Shading patterns fail as a
 * whole when their shading does, and only they draw on the work budget.
 */
#include "content/pattern/Pattern.h"

#include "content/ObjectDictionary.h"
#include "content/color/ColorSpace.h"
#include "content/shading/Shading.h"
#include "document/Stream.h"
#include "foundation/EngineError.h"

namespace {

// "Matrix": an array of 6 elements whose numbers replace the identity's
// entries at their positions; anything else keeps the identity.
void readPatternMatrix(PdfDict* dict, double* matrix) {
    static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i) matrix[i] = kIdentity[i];
    PdfObject value;
    dict->lookup("Matrix", &value);
    if (!value.isArray() || value.getArray()->getLength() != 6) return;
    for (int i = 0; i < 6; ++i) {
        PdfObject item;
        value.getArray()->get(i, &item);
        // For example, [2 0 0 /x 5 5] gives {2, 0, 0, 1, 5, 5}: the name at position 3 leaves the
        // identity's 1 there.
        if (item.isNumber()) matrix[i] = item.getNumber();
    }
}

}  // namespace

Pattern::~Pattern() {}

RefPtr<Pattern> Pattern::parse(PdfObject* object, PageWorkBudget* budget) {
    PdfDict* dict = dictionaryOf(object);
    if (!dict) return nullptr;
    PdfObject type;
    dict->lookup("PatternType", &type);
    // The whole object is passed on, not just its dictionary, because a tiling pattern needs the
    // stream itself for its cell content.
    if (type.isInteger() && type.getInteger() == 1) return TilingPattern::parse(object);
    if (type.isInteger() && type.getInteger() == 2) return ShadingPattern::parse(object, budget);
    return nullptr;
}

// ---- Tiling ----

TilingPattern::TilingPattern(int paint, int tiling, const double* box, double stepX, double stepY,
                             const PdfObject* res, const double* m, const PdfObject* content)
    : Pattern(1), paintType(paint), tilingType(tiling), xStep(stepX), yStep(stepY) {
    for (int i = 0; i < 4; ++i) bbox[i] = box[i];
    for (int i = 0; i < 6; ++i) matrix[i] = m[i];
    // The resources and the stream are held through the objects' own copy, so the pattern does not
    // depend on the caller's objects staying in scope.
    res->copy(&resources);
    content->copy(&contentStream);
}

RefPtr<TilingPattern> TilingPattern::parse(PdfObject* object) {
    // This is the one check that rejects a tiling pattern; everything below falls back to a
    // default instead.
    if (!object->isStream() || !object->getStream()->dict()) return nullptr;
    PdfDict* dict = object->getStream()->dict();
    PdfObject value;

    int paintType = 1;
    dict->lookup("PaintType", &value);
    if (value.isInteger()) {
        paintType = value.getInteger();
    } else {
        engineError(ErrorKind::SyntaxWarning, -1, "Invalid or missing PaintType in pattern");
    }
    int tilingType = 1;
    dict->lookup("TilingType", &value);
    if (value.isInteger()) {
        tilingType = value.getInteger();
    } else {
        engineError(ErrorKind::SyntaxWarning, -1, "Invalid or missing TilingType in pattern");
    }
    double bbox[4] = {0, 0, 1, 1};
    dict->lookup("BBox", &value);
    if (value.isArray() && value.getArray()->getLength() == 4) {
        for (int i = 0; i < 4; ++i) {
            PdfObject item;
            value.getArray()->get(i, &item);
            // An entry that is not a number keeps its default: [0 /x 10 10] gives {0, 0, 10, 10},
            // without a report since the array's length is right.
            if (item.isNumber()) bbox[i] = item.getNumber();
        }
    } else {
        engineError(ErrorKind::SyntaxError, -1, "Invalid or missing BBox in pattern");
    }
    double steps[2] = {1, 1};
    const char* const stepKeys[2] = {"XStep", "YStep"};
    const char* const stepMessages[2] = {"Invalid or missing XStep in pattern",
                                         "Invalid or missing YStep in pattern"};
    for (int i = 0; i < 2; ++i) {
        dict->lookup(stepKeys[i], &value);
        if (value.isNumber()) {
            steps[i] = value.getNumber();
        } else {
            engineError(ErrorKind::SyntaxError, -1, stepMessages[i]);
        }
    }
    PdfObject resources;
    dict->lookup("Resources", &resources);
    if (!resources.isDict()) {
        // Replaces a value of the wrong type, so users of getResources need to tell apart just a
        // dictionary and null.
        resources.initNull();
        engineError(ErrorKind::SyntaxError, -1, "Invalid or missing Resources in pattern");
    }
    double matrix[6];
    readPatternMatrix(dict, matrix);
    return makeRef<TilingPattern>(paintType, tilingType, bbox, steps[0], steps[1], &resources,
                                  matrix, object);
}

// ---- Shading ----

ShadingPattern::ShadingPattern(RefPtr<Shading> s, const double* m)
    : Pattern(2), shading(std::move(s)) {
    for (int i = 0; i < 6; ++i) matrix[i] = m[i];
}

// Defined here, where Shading is a complete type, because releasing the last reference may destroy
// it; the header only declares the class.
ShadingPattern::~ShadingPattern() {}

RefPtr<ShadingPattern> ShadingPattern::parse(PdfObject* object, PageWorkBudget* budget) {
    if (!object->isDict()) return nullptr;
    PdfDict* dict = object->getDict();
    PdfObject value;
    dict->lookup("Shading", &value);
    // The holder takes over the reference that Shading::parse returns, so it is released if
    // construction does not go through.
    RefPtr<Shading> shading(Shading::parse(&value, budget));
    if (!shading) return nullptr;
    double matrix[6];
    readPatternMatrix(dict, matrix);
    return makeRef<ShadingPattern>(std::move(shading), matrix);
}
