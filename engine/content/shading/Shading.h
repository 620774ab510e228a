// Shading: smooth colour gradients (ISO 32000-1, 8.7.4.5).
//
//   FunctionShading      type 1: colour = f(x, y) over a rectangle
//   AxialShading         type 2: colour = f(t) along an axis
//   RadialShading        type 3: colour = f(t) between two circles
//   TriangleMeshShading  types 4 and 5: free-form and lattice triangle meshes
//   PatchMeshShading     types 6 and 7: Coons and tensor-product patch meshes
//
// Shading::parse builds one from a shading dictionary or stream; mesh data
// is read once, at parse time, into memory. What the parse reads (its
// functions, its mesh data) is paid for from the page's budget, when one is
// given, before it is read; a parse the page cannot pay for gives null. Shadings never change after
// parsing and are shared by reference count (copy() hands out another
// reference). There is no virtual colour lookup: callers dispatch on
// getShadingType() and use each kind's own.
#pragma once

#include "content/SharedRef.h"
#include "content/color/ColorSpace.h"
#include "content/functions/PdfFunction.h"
#include "foundation/Memory.h"
#include "foundation/RefCounted.h"

class PageWorkBudget;
class PdfDict;
class PdfObject;
class Stream;

// The functions of a shading (at most 32), each holding one reference.
class ShadingFunctions {
public:
    ShadingFunctions() = default;
    ShadingFunctions(const ShadingFunctions&) = delete;
    ShadingFunctions& operator=(const ShadingFunctions&) = delete;

    // Reads the shading dictionary's "Function": an array of up to 32
    // functions (an empty array gives none) or one function. allowNone: a
    // null value gives no functions (mesh shadings). False (reported) when
    // a function does not parse or the array is too long. budget: the
    // page's, which pays for the functions as they are parsed (or null).
    bool parse(PdfDict* shading, bool allowNone, PageWorkBudget* budget = nullptr);

    int getCount() const { return count; }
    PdfFunction* get(int i) const { return functions[i].get(); }
    // Evaluates every function at in, function i writing its outputs from
    // output i on (outputs beyond 32 are dropped), and converts the
    // outputs written to components (the others are 0).
    void evaluate(const double* in, ColorValue* color) const;
    // The steps of one evaluate(): those of every function, and the
    // colour's own (PageWorkBudget::kShadingColourSteps).
    int64_t evaluationSteps() const;

private:
    RefPtr<PdfFunction> functions[kMaxFunctionValues];
    int count = 0;
};

class Shading : public RefCounted<int> {
public:
    virtual ~Shading();

    // A new shading from a dictionary or stream, or null (reported).
    static Shading* parse(PdfObject* object, PageWorkBudget* budget = nullptr);

    // Another reference to this (immutable) shading.
    Shading* copy() {
        incRef();
        return this;
    }

    int getShadingType() const { return shadingType; }
    ColorSpace* getColorSpace() const { return colorSpace.get(); }
    const ColorValue& getBackground() const { return background; }
    bool getHasBackground() const { return hasBackground; }
    const double* getBBox() const { return bbox; }
    bool getHasBBox() const { return hasBBox; }

    // Reads the keys common to every kind into a constructed shading:
    // "ColorSpace" (false when it does not parse), "Background" and "BBox".
    bool init(PdfDict* dict, PageWorkBudget* budget = nullptr);

protected:
    explicit Shading(int type) : shadingType(type) {}

    int shadingType;
    RefPtr<ColorSpace> colorSpace;
    ColorValue background;
    bool hasBackground = false;
    double bbox[4] = {0, 0, 0, 0};
    bool hasBBox = false;
};

// Type 1.
class FunctionShading : public Shading {
public:
    static FunctionShading* parse(PdfDict* dict, PageWorkBudget* budget = nullptr);
    // The colour at (x, y) of shading space.
    void getColor(double x, double y, ColorValue* color) const;

    double getX0() const { return x0; }
    double getY0() const { return y0; }
    double getX1() const { return x1; }
    double getY1() const { return y1; }
    const double* getMatrix() const { return matrix; }
    const ShadingFunctions& getFunctions() const { return functions; }

private:
    FunctionShading() : Shading(1) {}

    double x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    double matrix[6] = {1, 0, 0, 1, 0, 0};
    ShadingFunctions functions;
};

// Types 2 and 3: the axis (x0, y0)-(x1, y1), or the circles (x0, y0, r0)
// and (x1, y1, r1), the parameter domain t0..t1 and the extend flags.
class AxialShading : public Shading {
public:
    static AxialShading* parse(PdfDict* dict, PageWorkBudget* budget = nullptr);
    void getColor(double t, ColorValue* color) const;

    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double t0 = 0, t1 = 1;
    bool extend0 = false, extend1 = false;
    const ShadingFunctions& getFunctions() const { return functions; }

private:
    AxialShading() : Shading(2) {}
    ShadingFunctions functions;
};

class RadialShading : public Shading {
public:
    static RadialShading* parse(PdfDict* dict, PageWorkBudget* budget = nullptr);
    void getColor(double t, ColorValue* color) const;

    double x0 = 0, y0 = 0, r0 = 0, x1 = 0, y1 = 0, r1 = 0;
    double t0 = 0, t1 = 1;
    bool extend0 = false, extend1 = false;
    const ShadingFunctions& getFunctions() const { return functions; }

private:
    RadialShading() : Shading(3) {}
    ShadingFunctions functions;
};

struct MeshVertex {
    double x = 0;
    double y = 0;
    ColorValue color;  // with functions, component 0 holds t (16.16)
};

// Types 4 and 5.
class TriangleMeshShading : public Shading {
public:
    ~TriangleMeshShading() override;
    static TriangleMeshShading* parse(int type, PdfDict* dict, Stream* stream,
                                      PageWorkBudget* budget = nullptr);

    int getVertexCount() const { return vertexCount; }
    const MeshVertex& getVertex(int i) const { return vertices[i]; }
    int getTriangleCount() const { return triangleCount; }
    // The three vertex indices of triangle i.
    const int* getTriangleIndices(int i) const { return triangles[i]; }
    // The vertices of triangle i in order; with functions the colours are
    // the functions' values at each vertex's t.
    void getTriangle(int i, double* x, double* y, ColorValue* colors) const;
    const ShadingFunctions& getFunctions() const { return functions; }

private:
    explicit TriangleMeshShading(int type) : Shading(type) {}

    MemArray<MeshVertex> vertices;
    int vertexCount = 0;
    int vertexCapacity = 0;
    MemArray<int[3]> triangles;
    int triangleCount = 0;
    int triangleCapacity = 0;
    ShadingFunctions functions;

};

struct ShadingPatch {
    double x[4][4] = {};
    double y[4][4] = {};
    // [0][0] at p[0][0], [0][1] at p[0][3], [1][1] at p[3][3], [1][0] at p[3][0].
    ColorValue color[2][2];
};

// Types 6 and 7.
class PatchMeshShading : public Shading {
public:
    ~PatchMeshShading() override;
    static PatchMeshShading* parse(int type, PdfDict* dict, Stream* stream,
                                   PageWorkBudget* budget = nullptr);

    int getPatchCount() const { return patchCount; }
    const ShadingPatch& getPatch(int i) const { return patches[i]; }
    const ShadingFunctions& getFunctions() const { return functions; }

private:
    explicit PatchMeshShading(int type) : Shading(type) {}

    MemArray<ShadingPatch> patches;
    int patchCount = 0;
    int patchCapacity = 0;
    ShadingFunctions functions;

};
