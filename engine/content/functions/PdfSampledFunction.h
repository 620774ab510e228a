// Type 0 PDF function: a table of samples over an m-dimensional grid,
// interpolated multilinearly (ISO 32000-1, 7.10.2).
//
// Construction scales every sample to 0..1 once and precomputes the input
// scale and the offsets of the 2^m corners of an interpolation cell; a
// one-entry cache makes repeated evaluation at the same point a comparison.
#pragma once

#include <algorithm>

#include "content/functions/PdfFunction.h"

class PdfSampledFunction : public PdfFunction {
public:
    // object: the function stream; dict: its dictionary. The samples are
    // paid for from budget's page before they are read.
    PdfSampledFunction(PdfObject* object, PdfDict* dict, FunctionParseBudget* budget);
    ~PdfSampledFunction() override;

    PdfFunctionKind getKind() const override { return PdfFunctionKind::Sampled; }
    void evaluate(const double* in, double* out) override;
    bool isOk() const override { return ok; }
    // Each output interpolates between the 2^m corners of its cell.
    int64_t evaluationSteps() const override {
        const int m = inputCount < 16 ? inputCount : 16;
        return int64_t(outputCount > 1 ? outputCount : 1) << m;
    }

    int64_t heldBytes() const override {
        return int64_t(sizeof(*this)) + int64_t(samplesRead) * int64_t(sizeof(double)) +
               (int64_t(1) << inputCount) * int64_t(sizeof(int) + sizeof(double));
    }

    int getSampleSize(int i) const { return sampleSize[i]; }
    double getEncodeMin(int i) const { return encode[i][0]; }
    double getEncodeMax(int i) const { return encode[i][1]; }
    double getDecodeMin(int i) const { return decode[i][0]; }
    double getDecodeMax(int i) const { return decode[i][1]; }
    // n times the product of the sizes.
    int getSampleCount() const { return sampleCount; }
    // Sample i scaled to 0..1; samples past the end of the stored data are 0.
    double getSample(int i) const { return i >= 0 && i < samplesRead ? samples[i] : 0.0; }

private:
    bool readSamples(PdfObject* object, int bitsPerSample);

    int sampleSize[kMaxFunctionValues] = {};
    double encode[kMaxFunctionValues][2] = {};
    double decode[kMaxFunctionValues][2] = {};
    double inputScale[kMaxFunctionValues] = {};
    MemArray<int> cornerOffsets;   // 2^m
    MemArray<double> samples;      // samplesRead of sampleCount
    int sampleCount = 0;
    int samplesRead = 0;
    MemArray<double> cornerValues;  // 2^m, interpolation scratch
    FunctionEvaluationCache cache;
    bool ok = false;
};
