/*
 * Parses the seven PDF shading types into reference-counted objects and evaluates their colours.
 * The base parse chooses the class by ShadingType; that class reads its own geometry, then its
 * functions, and finally passes through finish, which adds the colour space, background and
 * bounding box shared by all types. Mesh types first check their bit layout, then decode the
 * stream into growing arrays, paying the page budget block by block. A missing required key or an
 * unpaid block gives null, while mesh data that merely ends early keeps what was read completely.
 * Colours come from the functions when there are any, otherwise from the mesh data.
 */
#include "content/shading/Shading.h"

#include "content/ObjectDictionary.h"
#include <algorithm>
#include <cstring>
#include <new>

#include "content/interp/PageWorkBudget.h"
#include "content/shading/ShadingBitReader.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "foundation/EngineError.h"
#include "foundation/Memory.h"

namespace {

// Mesh data is read into memory; these caps bound what one shading can
// claim however much data its stream decodes to.
constexpr int kMaxMeshVertices = 1 << 20;
// Reaching a cap ends the reading without an error: the first 1048576 vertices or 131072 patches
// are kept and the rest of the stream is ignored.
constexpr int kMaxMeshPatches = 1 << 17;

void report(const char* message) { engineError(ErrorKind::SyntaxError, -1, message); }

// The parameters shared by the mesh shadings (types 4 to 7).
struct MeshParams {
    int bitsPerCoordinate = 0;
    int bitsPerComponent = 0;
    int bitsPerFlag = 0;
    int verticesPerRow = 0;
    // A raw value maps to min + raw * mul, so the divisions by the largest raw value are done
    // once, not per point.
    double xMin = 0, yMin = 0, xMul = 0, yMul = 0;
    // Taken from the length of Decode, not from the colour space, which is not parsed until the
    // mesh has been read.
    int componentCount = 0;
    double cMin[kMaxColorComponents] = {};
    double cMul[kMaxColorComponents] = {};
};

// On failure *value keeps what it had, so callers must test the result.
bool readIntegerKey(PdfDict* dict, const char* key, int* value) {
    PdfObject obj;
    dict->lookup(key, &obj);
    if (!obj.isInteger()) return false;
    *value = obj.getInteger();
    return true;
}

// Reads and checks the mesh keys. Only the bit widths PDF defines are
// accepted (coordinates 1 to 32, components 1 to 16, flags 2, 4 or 8):
// other widths would never consume data or would shift past the word.
bool readMeshParams(int type, PdfDict* dict, MeshParams* p) {
    if (!readIntegerKey(dict, "BitsPerCoordinate", &p->bitsPerCoordinate) ||
        p->bitsPerCoordinate < 1 || p->bitsPerCoordinate > 32) {
        report("Missing or invalid BitsPerCoordinate in shading dictionary");
        return false;
    }
    if (!readIntegerKey(dict, "BitsPerComponent", &p->bitsPerComponent) ||
        p->bitsPerComponent < 1 || p->bitsPerComponent > 16) {
        report("Missing or invalid BitsPerComponent in shading dictionary");
        return false;
    }
    // Type 5 is a lattice whose connections follow from the row length, so its vertices carry no
    // flags. The row length is not range-checked here; the mesh parser handles rows that are too
    // short.
    if (type != 5) {
        if (!readIntegerKey(dict, "BitsPerFlag", &p->bitsPerFlag) ||
            (p->bitsPerFlag != 2 && p->bitsPerFlag != 4 && p->bitsPerFlag != 8)) {
            report("Missing or invalid BitsPerFlag in shading dictionary");
            return false;
        }
    } else if (!readIntegerKey(dict, "VerticesPerRow", &p->verticesPerRow)) {
        report("Missing or invalid VerticesPerRow in shading dictionary");
        return false;
    }
    PdfObject decode;
    dict->lookup("Decode", &decode);
    // Six numbers are the least that make sense: a range for x, one for y and one for a single
    // colour component.
    if (!decode.isArray() || decode.getArray()->getLength() < 6) {
        report("Missing or invalid Decode array in shading dictionary");
        return false;
    }
    PdfArray* arr = decode.getArray();
    double values[4 + 2 * kMaxColorComponents];
    const int length = arr->getLength();
    // Keeps the reads inside values. Entries beyond the last supported component are ignored and
    // not even checked for being numbers.
    const int used = length < 4 + 2 * kMaxColorComponents ? length : 4 + 2 * kMaxColorComponents;
    for (int i = 0; i < used; ++i) {
        PdfObject item;
        arr->get(i, &item);
        // A Decode array of other than numbers has no usable scaling.
        if (!item.isNumber()) {
            report("Missing or invalid Decode array in shading dictionary");
            return false;
        }
        values[i] = item.getNumber();
    }
    // The shift is done in 64 bits because a width of 32 would overflow a 32-bit integer. With 8
    // bits there are 255 steps, so a Decode range of 0 to 510 gives a multiplier of 2, and raw 255
    // maps to 510.
    const double coordinateSteps = static_cast<double>(uint64_t(1) << p->bitsPerCoordinate) - 1;
    p->xMin = values[0];
    p->xMul = (values[1] - values[0]) / coordinateSteps;
    p->yMin = values[2];
    p->yMul = (values[3] - values[2]) / coordinateSteps;
    const double componentSteps = static_cast<double>((1 << p->bitsPerComponent) - 1);
    // Ten entries give (10 - 4) / 2 = 3 components. An odd entry at the end is dropped: seven
    // entries give one component.
    p->componentCount = (used - 4) / 2;
    for (int i = 0; i < p->componentCount; ++i) {
        p->cMin[i] = values[4 + 2 * i];
        p->cMul[i] = (values[5 + 2 * i] - values[4 + 2 * i]) / componentSteps;
    }
    return true;
}

// Both coordinates are read before either output is written, so a failed read leaves x and y as
// they were.
bool readPoint(ShadingBitReader* reader, const MeshParams& p, double* x, double* y) {
    uint32_t xBits, yBits;
    if (!reader->getBits(p.bitsPerCoordinate, &xBits) || !reader->getBits(p.bitsPerCoordinate, &yBits)) {
        return false;
    }
    *x = p.xMin + xBits * p.xMul;
    *y = p.yMin + yBits * p.yMul;
    return true;
}

// May fail after filling some components; callers then drop the whole vertex or patch. Only the
// first componentCount components are written.
bool readColor(ShadingBitReader* reader, const MeshParams& p, ColorValue* color) {
    for (int i = 0; i < p.componentCount; ++i) {
        uint32_t bits;
        if (!reader->getBits(p.bitsPerComponent, &bits)) return false;
        color->components[i] = realToComponent(p.cMin[i] + bits * p.cMul[i]);
    }
    return true;
}

// Grows an array to hold one more element.
template <typename T>
void growFor(MemArray<T>* array, int count, int* capacity) {
    // Must be called before writing element count. Capacity goes 0, 16, 32, 64 and so on, which
    // keeps the number of reallocations small. Growing can move the array, so pointers and
    // references into it must not be used afterwards.
    if (count < *capacity) return;
    const int grown = *capacity == 0 ? 16 : 2 * *capacity;
    memReallocInto(*array, grown);
    *capacity = grown;
}

}  // namespace

// ---- Functions ----

bool ShadingFunctions::parse(PdfDict* shading, bool allowNone, PageWorkBudget* page) {
    // One budget for the whole list, so that 32 functions cannot each claim
    // the work of a whole parse.
    FunctionParseBudget budget;
    // Ties the parse's own budget to the page's, so the work here counts towards both.
    budget.page = page;
    PdfObject value;
    shading->lookup("Function", &value);
    if (value.isArray()) {
        const int length = value.getArray()->getLength();
        // Checked before anything is stored, because the loop below writes one slot of functions
        // per element.
        if (length > kMaxFunctionValues) {
            report("Invalid Function array in shading dictionary");
            return false;
        }
        for (int i = 0; i < length; ++i) {
            RefPtr<PdfFunction> f = PdfFunction::parseElement(value.getArray(), i, 0, &budget);
            // Functions parsed so far stay in place after a failure, so the caller has to discard
            // the whole shading, as the parsers here do.
            if (!f) return false;
            functions[count++] = std::move(f);
        }
        return true;
    }
    // Mesh shadings may carry full colours in their data and need no function. The count then
    // stays 0, which getTriangle uses to tell the two cases apart.
    if (allowNone && value.isNull()) return true;
    RefPtr<PdfFunction> f = PdfFunction::parseEntry(shading, "Function", 0, &budget);
    if (!f) return false;
    functions[count++] = std::move(f);
    return true;
}

// Estimates the cost of one evaluate call as a fixed part plus each function's own. The sum sticks
// at INT64_MAX: the comparison subtracts before adding, so the addition itself cannot overflow.
int64_t ShadingFunctions::evaluationSteps() const {
    int64_t steps = PageWorkBudget::kShadingColourSteps;
    for (int i = 0; i < count; ++i) {
        const int64_t each = functions[i]->evaluationSteps();
        steps = each < INT64_MAX - steps ? steps + each : INT64_MAX;
    }
    return steps;
}

void ShadingFunctions::evaluate(const double* in, ColorValue* color) const {
    // Only the outputs the functions write are converted: a shading's
    // colour is evaluated hundreds of times a use, and converting all 32
    // outputs took longer than a one-output function itself. The rest
    // stay 0, as before.
    double out[kMaxFunctionValues];
    // Everything in out below this index has been set; what lies above is uninitialised and must
    // not be read.
    int written = 0;
    for (int i = 0; i < count; ++i) {
        // Each function writes from output i on; what would fall beyond the
        // 32 outputs is dropped.
        // Only the outputs read are cleared first (a stitching function's
        // subfunction may write fewer than it declares).
        const int n = std::max(0, std::min(functions[i]->getValueCount(), kMaxFunctionValues - i));
        // Has full size although n may be smaller, since the function writes all its outputs. At i
        // = 30 a function with four outputs fills four values, of which n = 2 are used.
        double values[kMaxFunctionValues];
        std::fill_n(values, n, 0.0);
        functions[i]->evaluate(in, values);
        while (written < i) out[written++] = 0;
        // Two functions of one output each, giving 0.2 and 0.7, fill out[0] and out[1]. Where
        // ranges overlap, the later function wins.
        for (int j = 0; j < n; ++j) out[i + j] = values[j];
        // An earlier function with several outputs may already reach further than this one, so the
        // mark must not move back.
        written = std::max(written, i + n);
    }
    for (int i = 0; i < written; ++i) color->components[i] = realToComponent(out[i]);
    for (int i = written; i < kMaxFunctionValues; ++i) color->components[i] = 0;
}

// ---- Shading ----

Shading::~Shading() {}

// Expects a resolved object and returns a new shading whose one reference belongs to the caller.
// The object is passed along with its dictionary because types 4 to 7 keep their geometry in
// stream data.
Shading* Shading::parse(PdfObject* object, PageWorkBudget* budget) {
    PdfDict* dict = dictionaryOf(object);
    if (!dict) return nullptr;
    PdfObject type;
    dict->lookup("ShadingType", &type);
    if (!type.isInteger()) {
        report("Invalid ShadingType in shading dictionary");
        return nullptr;
    }
    const int t = type.getInteger();
    switch (t) {
    case 1:
        return FunctionShading::parse(dict, budget);
    case 2:
        return AxialShading::parse(dict, budget);
    case 3:
        return RadialShading::parse(dict, budget);
    case 4:
    case 5:
        // A plain dictionary can name a mesh type too, so this has to be tested before the stream
        // is taken from the object.
        if (!object->isStream()) {
            report(t == 4 ? "Invalid Type 4 shading object" : "Invalid Type 5 shading object");
            return nullptr;
        }
        return TriangleMeshShading::parse(t, dict, object->getStream(), budget);
    case 6:
    case 7:
        if (!object->isStream()) {
            report(t == 6 ? "Invalid Type 6 shading object" : "Invalid Type 7 shading object");
            return nullptr;
        }
        return PatchMeshShading::parse(t, dict, object->getStream(), budget);
    default:
        engineError(ErrorKind::SyntaxError, -1, "Unknown shading type {0:d}", t);
        return nullptr;
    }
}

// Reads the keys common to all types. Only a bad colour space is fatal; a bad background or
// bounding box is reported and treated as absent.
bool Shading::init(PdfDict* dict, PageWorkBudget* budget) {
    PdfObject value;
    dict->lookup("ColorSpace", &value);
    colorSpace = ColorSpace::parse(&value, 0, budget);
    if (!colorSpace) {
        report("Bad color space in shading dictionary");
        return false;
    }
    background = ColorValue();
    hasBackground = false;
    dict->lookup("Background", &value);
    if (value.isArray()) {
        // The colour space has to be parsed first, because it decides how many numbers a
        // background must have.
        const int n = colorSpace->getComponentCount();
        double values[kMaxColorComponents];
        // The numbers go through a local array, so a failed read leaves the background at its
        // default.
        if (value.getArray()->getLength() == n && readNumberArray(&value, n, values)) {
            for (int i = 0; i < n; ++i) background.components[i] = realToComponent(values[i]);
            hasBackground = true;
        } else {
            report("Bad Background in shading dictionary");
        }
    }
    hasBBox = false;
    dict->lookup("BBox", &value);
    if (value.isArray()) {
        if (readNumberArray(&value, 4, bbox)) {
            hasBBox = true;
        } else {
            // This array is read into directly, so a failed read may have left some numbers
            // behind.
            for (double& v : bbox) v = 0;
            report("Bad BBox in shading dictionary");
        }
    }
    return true;
}

// Finishes a parsed shading: the common keys, or null when they fail.
template <typename T>
static T* finish(T* shading, PdfDict* dict, PageWorkBudget* budget) {
    // Takes over the caller's reference at once, so a failing init destroys the shading. On
    // success the reference is released to the caller as a bare pointer.
    RefPtr<T> held(shading);
    if (!held->init(dict, budget)) return nullptr;
    return held.release();
}

// ---- Type 1 ----

FunctionShading* FunctionShading::parse(PdfDict* dict, PageWorkBudget* budget) {
    RefPtr<FunctionShading> s(new FunctionShading());
    PdfObject value;
    double domain[4] = {0, 1, 0, 1};
    // The result is ignored on purpose: Domain is optional, and the unit square stands in when it
    // is missing. Matrix below is optional in the same way.
    readNumberArray(dict->lookup("Domain", &value), 4, domain);
    s->x0 = domain[0];
    s->x1 = domain[1];
    s->y0 = domain[2];
    s->y1 = domain[3];
    readNumberArray(dict->lookup("Matrix", &value), 6, s->matrix);
    // With false, a missing Function fails the parse, since this type has no other source of
    // colour.
    if (!s->functions.parse(dict, false, budget)) return nullptr;
    return finish(s.release(), dict, budget);
}

void FunctionShading::getColor(double x, double y, ColorValue* color) const {
    // The braces set the remaining inputs to zero, so a function that declares more inputs than
    // two reads defined values.
    double in[kMaxFunctionValues] = {x, y};
    functions.evaluate(in, color);
}

// ---- Types 2 and 3 ----

namespace {

// "Domain" (t0, t1) and "Extend" of an axial or radial shading.
void readDomainAndExtend(PdfDict* dict, double* t0, double* t1, bool* extend0, bool* extend1) {
    PdfObject value;
    double domain[2] = {0, 1};
    // Domain is optional, so the result is not checked and 0 to 1 serves when the key is missing.
    readNumberArray(dict->lookup("Domain", &value), 2, domain);
    *t0 = domain[0];
    *t1 = domain[1];
    *extend0 = *extend1 = false;
    dict->lookup("Extend", &value);
    // Without a two-element array both ends stay closed. Inside one, each element counts on its
    // own: [true 1] extends the start only, as 1 is not a boolean.
    if (value.isArray() && value.getArray()->getLength() == 2) {
        PdfObject e;
        value.getArray()->get(0, &e);
        *extend0 = e.isBoolean() && e.getBoolean();
        value.getArray()->get(1, &e);
        *extend1 = e.isBoolean() && e.getBoolean();
    }
}

}  // namespace

AxialShading* AxialShading::parse(PdfDict* dict, PageWorkBudget* budget) {
    PdfObject value;
    double coords[4];
    // Unlike Domain, the coordinates have no default, so failure here ends the parse before the
    // shading is allocated or any budget spent.
    if (!readNumberArray(dict->lookup("Coords", &value), 4, coords)) {
        report("Missing or invalid Coords in shading dictionary");
        return nullptr;
    }
    RefPtr<AxialShading> s(new AxialShading());
    s->x0 = coords[0];
    s->y0 = coords[1];
    s->x1 = coords[2];
    s->y1 = coords[3];
    readDomainAndExtend(dict, &s->t0, &s->t1, &s->extend0, &s->extend1);
    if (!s->functions.parse(dict, false, budget)) return nullptr;
    return finish(s.release(), dict, budget);
}

void AxialShading::getColor(double t, ColorValue* color) const {
    double in[kMaxFunctionValues] = {t};
    functions.evaluate(in, color);
}

RadialShading* RadialShading::parse(PdfDict* dict, PageWorkBudget* budget) {
    PdfObject value;
    double coords[6];
    if (!readNumberArray(dict->lookup("Coords", &value), 6, coords)) {
        report("Missing or invalid Coords in shading dictionary");
        return nullptr;
    }
    RefPtr<RadialShading> s(new RadialShading());
    // The array holds two circles, each as centre and radius: [50 50 0 50 50 40] runs from a point
    // at (50, 50) to a concentric circle of radius 40.
    s->x0 = coords[0];
    s->y0 = coords[1];
    s->r0 = coords[2];
    s->x1 = coords[3];
    s->y1 = coords[4];
    s->r1 = coords[5];
    readDomainAndExtend(dict, &s->t0, &s->t1, &s->extend0, &s->extend1);
    if (!s->functions.parse(dict, false, budget)) return nullptr;
    return finish(s.release(), dict, budget);
}

void RadialShading::getColor(double t, ColorValue* color) const {
    double in[kMaxFunctionValues] = {t};
    functions.evaluate(in, color);
}

// ---- Types 4 and 5 ----

TriangleMeshShading::~TriangleMeshShading() = default;

TriangleMeshShading* TriangleMeshShading::parse(int type, PdfDict* dict, Stream* stream,
                                                PageWorkBudget* budget) {
    MeshParams p;
    // The keys are checked before the functions because this costs nothing from the budget.
    if (!readMeshParams(type, dict, &p)) return nullptr;
    RefPtr<TriangleMeshShading> s(new TriangleMeshShading(type));
    if (!s->functions.parse(dict, true, budget)) return nullptr;

    // Triangles store vertex indices, so a vertex shared by several triangles is kept once. The
    // arguments are copied before the array grows, which lets callers pass values read from the
    // triangle array itself.
    auto addTriangle = [&s](int a, int b, int c) {
        growFor(&s->triangles, s->triangleCount, &s->triangleCapacity);
        s->triangles[s->triangleCount][0] = a;
        s->triangles[s->triangleCount][1] = b;
        s->triangles[s->triangleCount][2] = c;
        ++s->triangleCount;
    };
    {
        ShadingBitReader reader(stream);
        int gathered = 0;  // vertices of the free-form triangle in progress
        while (s->vertexCount < kMaxMeshVertices) {
            // Vertices are paid for a block at a time, before they are read.
            if (s->vertexCount % PageWorkBudget::kMeshItemsPerPayment == 0 &&
                !PageWorkBudget::payForLoad(budget, PageWorkBudget::Load::MeshVertices,
                                            PageWorkBudget::kMeshItemsPerPayment)) {
                // An unpaid block gives up the whole mesh, whereas running out of data below
                // leaves the loop and keeps the complete vertices.
                return nullptr;
            }
            uint32_t flag = 0;
            if (type == 4 && !reader.getBits(p.bitsPerFlag, &flag)) break;
            MeshVertex vertex;
            if (!readPoint(&reader, p, &vertex.x, &vertex.y) || !readColor(&reader, p, &vertex.color)) {
                break;
            }
            growFor(&s->vertices, s->vertexCount, &s->vertexCapacity);
            // The grown memory holds no constructed objects yet, so the vertex is constructed in
            // place rather than assigned.
            new (&s->vertices[s->vertexCount]) MeshVertex(vertex);
            const int v = s->vertexCount++;
            // Each vertex starts on a byte boundary. One of 36 bits leaves 4 bits of padding,
            // which would otherwise be read as the start of the next vertex.
            reader.discardBits();
            // A lattice needs the final vertex count to know its rows, so its triangles are made
            // after the loop.
            if (type != 4) continue;
            // The second and third vertices of a new triangle are taken whatever their flags say;
            // a flag matters only once a triangle is complete.
            if (gathered < 2) {
                ++gathered;
            } else if (gathered == 2) {
                addTriangle(v - 2, v - 1, v);
                gathered = 3;
            } else if (flag == 0) {
                // This vertex is the first of a fresh triangle, so two more must follow before one
                // is added.
                gathered = 1;
            } else {
                // The new vertex joins an edge of the latest triangle. After (0, 1, 2), vertex 3
                // with flag 1 gives (1, 2, 3); vertex 4 with flag 2 then gives (1, 3, 4). Flags
                // above 2 act like 2.
                const int* last = s->triangles[s->triangleCount - 1];
                if (flag == 1) {
                    addTriangle(last[1], last[2], v);
                } else {
                    addTriangle(last[0], last[2], v);
                }
            }
        }
    }
    // A lattice needs rows of at least two vertices; fewer make no triangles.
    if (type == 5 && p.verticesPerRow >= 2) {
        const int perRow = p.verticesPerRow;
        // An incomplete last row is left out: 7 vertices in rows of 3 make 2 rows, and the seventh
        // is unused.
        const int rows = s->vertexCount / perRow;
        for (int r = 0; r + 1 < rows; ++r) {
            for (int c = 0; c + 1 < perRow; ++c) {
                const int k = r * perRow + c;
                // Each lattice cell is split along one diagonal. With rows of 3, the cell at k = 0
                // gives (0, 1, 3) and (1, 3, 4).
                addTriangle(k, k + 1, k + perRow);
                addTriangle(k + 1, k + perRow, k + perRow + 1);
            }
        }
    }
    return finish(s.release(), dict, budget);
}

// Fills three elements in each output array. The index is not checked, so i must be at least 0 and
// below the triangle count.
void TriangleMeshShading::getTriangle(int i, double* x, double* y, ColorValue* colors) const {
    for (int k = 0; k < 3; ++k) {
        const MeshVertex& v = vertices[triangles[i][k]];
        x[k] = v.x;
        y[k] = v.y;
        if (functions.getCount() > 0) {
            // With functions present, the first component is not a colour but the function's
            // input. It was stored through realToComponent, so it is scaled back by 1/65536 here:
            // a stored 32768 gives 0.5.
            double in[kMaxFunctionValues] = {v.color.components[0] * 1.52587890625e-05};
            functions.evaluate(in, &colors[k]);
        } else {
            colors[k] = v.color;
        }
    }
}

// ---- Types 6 and 7 ----

PatchMeshShading::~PatchMeshShading() = default;

PatchMeshShading* PatchMeshShading::parse(int type, PdfDict* dict, Stream* stream,
                                          PageWorkBudget* budget) {
    MeshParams p;
    if (!readMeshParams(type, dict, &p)) return nullptr;
    RefPtr<PatchMeshShading> s(new PatchMeshShading(type));
    if (!s->functions.parse(dict, true, budget)) return nullptr;

    // The boundary points after the first edge, in stream order, then the
    // four inner points of a tensor-product patch.
    static const int kOrder[16][2] = {{1, 3}, {2, 3}, {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0},
                                      {1, 1}, {1, 2}, {2, 2}, {2, 1}};
    ShadingBitReader reader(stream);
    // Counts down the patches already paid for; zero at the start makes the first pass pay. The
    // patch count cannot serve here, since dropped patches do not raise it.
    int64_t patchesPaid = 0;
    while (s->patchCount < kMaxMeshPatches) {
        // Patches are paid for a block at a time, before they are read
        // (those dropped too).
        if (patchesPaid-- == 0) {
            if (!PageWorkBudget::payForLoad(budget, PageWorkBudget::Load::MeshPatches,
                                            PageWorkBudget::kMeshItemsPerPayment)) {
                return nullptr;
            }
            // One less than the block, because the patch about to be read uses up the first item.
            patchesPaid = PageWorkBudget::kMeshItemsPerPayment - 1;
        }
        uint32_t flag;
        if (!reader.getBits(p.bitsPerFlag, &flag)) break;
        // A patch with flag 0 brings its own first edge of 4 points. That makes 12 points for type
        // 6 and 16 for type 7; a patch sharing an edge has 8 or 12.
        const int pointsToRead = (flag == 0 ? 4 : 0) + (type == 6 ? 8 : 12);
        // A shared edge brings along its two corner colours, so just the two opposite corners are
        // read.
        const int colorsToRead = flag == 0 ? 4 : 2;
        double px[16], py[16];
        ColorValue colors[4];
        bool complete = true;
        for (int i = 0; i < pointsToRead && complete; ++i) complete = readPoint(&reader, p, &px[i], &py[i]);
        for (int i = 0; i < colorsToRead && complete; ++i) complete = readColor(&reader, p, &colors[i]);
        // A patch cut off by the end of the data is dropped, and the patches before it stay.
        if (!complete) break;
        reader.discardBits();
        // A flag above 3, or an edge shared with no previous patch: the
        // patch's data is consumed and the patch dropped.
        if (flag > 3 || (flag != 0 && s->patchCount == 0)) continue;

        ShadingPatch patch;
        int next = 0;
        if (flag == 0) {
            for (int j = 0; j < 4; ++j) {
                patch.x[0][j] = px[j];
                patch.y[0][j] = py[j];
            }
            next = 4;
            // The stream lists colours around the boundary, while the array is indexed by corner,
            // hence [1][1] before [1][0].
            patch.color[0][0] = colors[0];
            patch.color[0][1] = colors[1];
            patch.color[1][1] = colors[2];
            patch.color[1][0] = colors[3];
        } else {
            // Refers into the patch array, so it must not be used once growFor has run; the new
            // patch is therefore built in a local.
            const ShadingPatch& prev = s->patches[s->patchCount - 1];
            // The shared edge, from p[0][0] to p[0][3], and its two colours.
            static const int kEdges[3][4][2] = {
                {{0, 3}, {1, 3}, {2, 3}, {3, 3}},
                {{3, 3}, {3, 2}, {3, 1}, {3, 0}},
                {{3, 0}, {2, 0}, {1, 0}, {0, 0}},
            };
            static const int kEdgeColors[3][2][2] = {
                {{0, 1}, {1, 1}}, {{1, 1}, {1, 0}}, {{1, 0}, {0, 0}}};
            const int e = static_cast<int>(flag) - 1;
            for (int j = 0; j < 4; ++j) {
                // The shared edge becomes row 0 of the new patch. With flag 2, row 0 takes the
                // previous patch's points (3,3), (3,2), (3,1), (3,0), and its first two colours
                // are that patch's [1][1] and [1][0].
                patch.x[0][j] = prev.x[kEdges[e][j][0]][kEdges[e][j][1]];
                patch.y[0][j] = prev.y[kEdges[e][j][0]][kEdges[e][j][1]];
            }
            patch.color[0][0] = prev.color[kEdgeColors[e][0][0]][kEdgeColors[e][0][1]];
            patch.color[0][1] = prev.color[kEdgeColors[e][1][0]][kEdgeColors[e][1][1]];
            patch.color[1][1] = colors[0];
            patch.color[1][0] = colors[1];
        }
        // Starts after the edge when the patch brought its own, so px[4] or px[0] goes to position
        // (1, 3). Type 6 stops after the eight boundary points; type 7 goes on to the four inner
        // ones.
        for (int i = 0; next < pointsToRead; ++i, ++next) {
            patch.x[kOrder[i][0]][kOrder[i][1]] = px[next];
            patch.y[kOrder[i][0]][kOrder[i][1]] = py[next];
        }
        if (type == 6) {
            // The inner control points of a Coons patch, from its boundary.
            double (*c[2])[4] = {patch.x, patch.y};
            // The same formulas serve x and y. They read only boundary points, so the boundary
            // must be complete but the order of the four inner points does not matter.
            for (double (*q)[4] : c) {
                // The weights add up to 9, hence the factor of one ninth. On an even grid with x
                // equal to the column, this gives (0 + 6 - 6 + 12 - 3) / 9 = 1, the expected
                // column.
                q[1][1] = (-4 * q[0][0] + 6 * (q[0][1] + q[1][0]) - 2 * (q[0][3] + q[3][0]) +
                           3 * (q[1][3] + q[3][1]) - q[3][3]) * 0.1111111111111111;
                q[1][2] = (-4 * q[0][3] + 6 * (q[0][2] + q[1][3]) - 2 * (q[0][0] + q[3][3]) +
                           3 * (q[3][2] + q[1][0]) - q[3][0]) * 0.1111111111111111;
                q[2][1] = (-4 * q[3][0] + 6 * (q[3][1] + q[2][0]) - 2 * (q[0][0] + q[3][3]) +
                           3 * (q[0][1] + q[2][3]) - q[0][3]) * 0.1111111111111111;
                q[2][2] = (-4 * q[3][3] + 6 * (q[3][2] + q[2][3]) - 2 * (q[3][0] + q[0][3]) +
                           3 * (q[2][0] + q[0][2]) - q[0][0]) * 0.1111111111111111;
            }
        }
        growFor(&s->patches, s->patchCount, &s->patchCapacity);
        // Only complete patches get here, so the latest stored one is a valid source for the next
        // shared edge.
        new (&s->patches[s->patchCount]) ShadingPatch(patch);
        ++s->patchCount;
    }
    return finish(s.release(), dict, budget);
}
