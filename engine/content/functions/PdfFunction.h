// PdfFunction: the family of PDF functions (ISO 32000-1, 7.10), mappings
// from m input numbers to n output numbers used as tint transforms, shading
// colour functions and transfer functions.
//
//   PdfIdentityFunction     the name /Identity
//   PdfSampledFunction      type 0, a table of samples (PdfSampledFunction.h)
//   PdfExponentialFunction  type 2, c0 + x^N (c1 - c0)
//   PdfStitchingFunction    type 3, one subfunction per subdomain
//   PdfCalculatorFunction   type 4, PostScript calculator (PdfCalculatorFunction.h)
//
// Functions are immutable once built and shared by reference count:
// copy() hands out another reference, and the last releaseRef() deletes the
// function. (A sampled or calculator function keeps a one-entry cache of its
// last evaluation; the cache never changes a result, so sharing is safe
// within the one thread that draws a page.)
//
// Every output array passed to evaluate() must hold kMaxFunctionValues
// doubles: no function writes more, and no function writes past that.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "content/interp/PageWorkBudget.h"
#include "foundation/Memory.h"
#include "foundation/RefCounted.h"

class CrossRefTable;
class PdfArray;
class PdfObject;
class PdfDict;

constexpr int kMaxFunctionValues = 32;

enum class PdfFunctionKind : int {
    Identity = -1,
    Sampled = 0,
    Exponential = 2,
    Stitching = 3,
    Calculator = 4,
};

// The work one top-level parse may do, so that subfunctions shared through
// references (a stitching function naming the same object many times, at
// every level) cannot multiply it beyond bounds; and the page that pays for
// it (when given): each function object, the bytes of each calculator
// program and the samples of each sampled function are paid for before
// they are read (PageWorkBudget::Load), and a parse the page cannot pay
// for fails.
struct FunctionParseBudget {
    static constexpr int64_t kMaxSamples = int64_t(1) << 22;
    int functionsLeft = 4096;            // function objects built
    int64_t samplesLeft = kMaxSamples;   // samples of sampled functions
    // Bytes of calculator programs (their text, comments included).
    int64_t programBytesLeft = PageWorkBudget::kMaxCalculatorProgramBytes;
    PageWorkBudget* page = nullptr;
    // Set when a function failed for where it was met rather than for
    // itself: nested too deep, or refused by what the rest of this parse
    // had used of a limit. Such a failure is not remembered (FunctionCache).
    bool cutShort = false;
};

// The one-entry cache of a function's last evaluation: repeated evaluation
// at the same point (shading and image loops) costs a comparison.
struct FunctionEvaluationCache {
    double in[kMaxFunctionValues] = {};
    double out[kMaxFunctionValues] = {};
    bool valid = false;  // set by the first store (a function of no inputs
                         // would otherwise always hit)

    // Copies the cached outputs when inputs equal the cached ones exactly.
    bool find(const double* inputs, int inputCount, double* outputs, int outputCount) const {
        if (!valid) return false;
        for (int i = 0; i < inputCount; ++i) {
            if (inputs[i] != in[i]) return false;
        }
        for (int j = 0; j < outputCount; ++j) outputs[j] = out[j];
        return true;
    }
    void store(const double* inputs, int inputCount, const double* outputs, int outputCount) {
        for (int i = 0; i < inputCount; ++i) in[i] = inputs[i];
        for (int j = 0; j < outputCount; ++j) out[j] = outputs[j];
        valid = true;
    }
    // Makes the next evaluation at the domain minimum a miss (each cached
    // input one below it), so that priming computes it.
    void prime(const double (*domain)[2], int inputCount, double* x) {
        for (int i = 0; i < inputCount; ++i) {
            x[i] = domain[i][0];
            in[i] = x[i] - 1;
        }
    }
};

class PdfFunction : public RefCounted<int> {
public:
    virtual ~PdfFunction();

    // Builds a function from a stream, a dictionary or the name /Identity;
    // null when the object is not a usable function. Callers outside the
    // family pass depth 0; nesting deeper than 8 levels fails. page (when
    // given) pays for the parse as it goes (FunctionParseBudget).
    static RefPtr<PdfFunction> parse(PdfObject* object, int depth = 0, PageWorkBudget* page = nullptr);
    static RefPtr<PdfFunction> parse(PdfObject* object, int depth, FunctionParseBudget* budget);
    // The same for the function written as element i of an array, or as
    // the entry key of a dictionary (a null entry is no function). One
    // written as a reference to an object of the document is parsed once
    // and kept by the document (FunctionCache): a later use pays a lookup
    // (PageWorkBudget::Load::KeptFunction) and reads nothing, and an object
    // that did not parse for itself fails again at once, unpaid but for the
    // lookup. Every function the document's content uses is reached
    // through these.
    static RefPtr<PdfFunction> parseElement(PdfArray* array, int i, int depth,
                                            FunctionParseBudget* budget);
    static RefPtr<PdfFunction> parseElement(PdfArray* array, int i, PageWorkBudget* page);
    static RefPtr<PdfFunction> parseEntry(PdfDict* dict, const char* key, int depth,
                                          FunctionParseBudget* budget);
    static RefPtr<PdfFunction> parseEntry(PdfDict* dict, const char* key, PageWorkBudget* page);

    // Another reference to this (immutable) function.
    RefPtr<PdfFunction> copy() {
        incRef();
        return RefPtr<PdfFunction>(this);
    }

    virtual PdfFunctionKind getKind() const = 0;
    // Reads getInputCount() inputs; writes getOutputCount() outputs (a
    // stitching function: as many as its chosen subfunction), never more
    // than kMaxFunctionValues.
    virtual void evaluate(const double* in, double* out) = 0;
    virtual bool isOk() const = 0;
    // How many outputs evaluate() writes: getOutputCount(), except for the
    // identity (32) and a stitching function (its subfunctions' count).
    virtual int getValueCount() const { return outputCount; }
    // About how many elementary steps one evaluation takes (at least 1): what
    // a page is charged for each evaluation, so that a calculator program of
    // a hundred thousand operators evaluated over a shading costs its length
    // each time.
    virtual int64_t evaluationSteps() const { return outputCount > 1 ? outputCount : 1; }

    // About how many bytes the function holds, with its subfunctions.
    virtual int64_t heldBytes() const { return sizeof(PdfFunction); }
    // The levels of subfunctions below it (0 for a function of none); the
    // function objects it is made of, itself included, and the samples and
    // calculator program bytes they read (a subfunction named twice counts
    // twice): what a parse of it from its object counts against the
    // parse's bounds.
    int getNesting() const { return nesting; }
    int getFunctionCount() const { return functionCount; }
    int64_t getSamplesCounted() const { return samplesCounted; }
    int64_t getProgramBytesCounted() const { return programBytesCounted; }

    int getInputCount() const { return inputCount; }
    int getOutputCount() const { return outputCount; }
    bool getHasRange() const { return hasRange; }
    double getDomainMin(int i) const { return domain[i][0]; }
    double getDomainMax(int i) const { return domain[i][1]; }
    double getRangeMin(int i) const { return range[i][0]; }
    double getRangeMax(int i) const { return range[i][1]; }

protected:
    PdfFunction();

    // Reads "Domain" and "Range"; false (reported) when either is unusable.
    bool readDomainAndRange(PdfDict* dict);
    // Clips v to range[i] (below the minimum or not a number gives the
    // minimum).
    double clipToRange(int i, double v) const;
    // Clips v to domain[i] the same way.
    double clipToDomain(int i, double v) const;

    int inputCount;
    int outputCount;
    double domain[kMaxFunctionValues][2];
    double range[kMaxFunctionValues][2];
    bool hasRange;
    int nesting = 0;
    int functionCount = 1;
    int64_t samplesCounted = 0;
    int64_t programBytesCounted = 0;
};

// /Identity: 32 inputs copied to 32 outputs unchanged.
class PdfIdentityFunction : public PdfFunction {
public:
    PdfIdentityFunction();
    PdfFunctionKind getKind() const override { return PdfFunctionKind::Identity; }
    void evaluate(const double* in, double* out) override;
    bool isOk() const override { return true; }
    int getValueCount() const override { return kMaxFunctionValues; }
};

// Type 2: out[i] = c0[i] + x^N (c1[i] - c0[i]) for one input x.
class PdfExponentialFunction : public PdfFunction {
public:
    explicit PdfExponentialFunction(PdfDict* dict);
    PdfFunctionKind getKind() const override { return PdfFunctionKind::Exponential; }
    void evaluate(const double* in, double* out) override;
    bool isOk() const override { return ok; }

    const double* getC0() const { return c0; }
    const double* getC1() const { return c1; }
    double getExponent() const { return exponent; }

private:
    double c0[kMaxFunctionValues] = {};
    double c1[kMaxFunctionValues] = {};
    double exponent = 1;
    bool ok = false;
};

// Type 3: k subfunctions over the subdomains that "Bounds" cuts.
class PdfStitchingFunction : public PdfFunction {
public:
    PdfStitchingFunction(PdfDict* dict, int depth, FunctionParseBudget* budget);
    ~PdfStitchingFunction() override;
    PdfFunctionKind getKind() const override { return PdfFunctionKind::Stitching; }
    void evaluate(const double* in, double* out) override;
    bool isOk() const override { return ok; }
    int getValueCount() const override { return subfunctions[0]->getValueCount(); }
    // The search for the subdomain, then the dearest subfunction.
    int64_t evaluationSteps() const override;
    int64_t heldBytes() const override;

    int getSubfunctionCount() const { return subfunctionCount; }
    PdfFunction* getSubfunction(int i) const { return subfunctions[i].get(); }
    // k + 1 values: domain minimum, the "Bounds", domain maximum.
    const double* getBounds() const { return bounds.get(); }
    // 2k values.
    const double* getEncode() const { return encode.get(); }
    const double* getScale() const { return scale.get(); }

private:
    int subfunctionCount = 0;
    std::vector<RefPtr<PdfFunction>> subfunctions;  // subfunctionCount of them
    MemArray<double> bounds;
    MemArray<double> encode;
    MemArray<double> scale;
    bool ok = false;
};
