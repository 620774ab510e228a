// Patterns (ISO 32000-1, 8.7.3): the "colour" of a fill or stroke in a
// Pattern colour space.
//
//   TilingPattern   PatternType 1: a content stream painted as a repeated cell
//   ShadingPattern  PatternType 2: a smooth shading
//
// Patterns never change after parsing and are shared by reference count:
// copy() hands out another reference, so a graphics-state save costs no
// copy. A tiling pattern keeps its "Resources" value and its own stream
// alive through PdfObject references.
#pragma once

#include "content/SharedRef.h"
#include "document/PdfObject.h"
#include "foundation/RefCounted.h"

class PageWorkBudget;
class Shading;

class Pattern : public RefCounted<int> {
public:
    virtual ~Pattern();

    // A new pattern from a resolved pattern object, or null. A shading
    // pattern's shading is paid for from budget (when given) as it is
    // parsed (Shading::parse).
    static RefPtr<Pattern> parse(PdfObject* object, PageWorkBudget* budget = nullptr);

    // Another reference to this (immutable) pattern.
    RefPtr<Pattern> copy() {
        incRef();
        return RefPtr<Pattern>(this);
    }

    // 1 tiling, 2 shading.
    int getPatternType() const { return patternType; }

protected:
    explicit Pattern(int type) : patternType(type) {}

private:
    int patternType;
};

class TilingPattern : public Pattern {
public:
    // Copies the numbers; takes a PdfObject::copy of resources and
    // contentStream.
    TilingPattern(int paintType, int tilingType, const double* bbox, double xStep, double yStep,
                  const PdfObject* resources, const double* matrix, const PdfObject* contentStream);

    // A stream gives a pattern (bad keys take defaults); anything else null.
    static RefPtr<TilingPattern> parse(PdfObject* object);

    int getPaintType() const { return paintType; }
    int getTilingType() const { return tilingType; }
    const double* getBBox() const { return bbox; }
    double getXStep() const { return xStep; }
    double getYStep() const { return yStep; }
    // A dictionary, or a null object.
    const PdfObject* getResources() const { return &resources; }
    const double* getMatrix() const { return matrix; }
    const PdfObject* getContentStream() const { return &contentStream; }

private:
    int paintType;
    int tilingType;
    double bbox[4];
    double xStep;
    double yStep;
    PdfObject resources;
    double matrix[6];
    PdfObject contentStream;
};

class ShadingPattern : public Pattern {
public:
    ShadingPattern(RefPtr<Shading> shading, const double* matrix);
    ~ShadingPattern() override;

    // A dictionary whose "Shading" parses gives a pattern; anything else null.
    static RefPtr<ShadingPattern> parse(PdfObject* object, PageWorkBudget* budget = nullptr);

    Shading* getShading() const { return shading.get(); }
    const double* getMatrix() const { return matrix; }

private:
    RefPtr<Shading> shading;
    double matrix[6];
};
