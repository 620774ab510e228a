/*
 * Turns PDF function objects into trees of PdfFunction and evaluates the identity, exponential and
 * stitching kinds. parse picks the class from FunctionType; the constructor reads the dictionary,
 * and parse hands the object out only if isOk says the constructor got to its end. A stitching
 * constructor comes back through parseElement for its subfunctions, so the depth and one shared
 * FunctionParseBudget travel down the whole recursion. parseElement and parseEntry both go through
 * parseWritten, which keeps the results of referenced objects in the document's FunctionCache and
 * charges a kept function to the budget much as a fresh parse would be.
 */
#include "content/functions/PdfFunction.h"

#include <algorithm>
#include <cmath>

#include "content/ObjectDictionary.h"
#include "content/functions/FunctionCache.h"
#include "content/functions/PdfCalculatorFunction.h"
#include "content/functions/PdfSampledFunction.h"
#include "document/CrossRefTable.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "foundation/EngineError.h"
#include "foundation/Memory.h"

namespace {

// Deepest nesting of function objects (stitching subfunctions).
constexpr int kMaxFunctionDepth = 8;

// Reads count numbers of an array into values; false when one is not a
// number.
bool readNumbers(PdfArray* array, int count, double* values) {
    // The caller checks count against the size of values first. On failure the entries before the
    // bad one have already been written, so the caller must give up the whole array.
    for (int i = 0; i < count; ++i) {
        PdfObject item;
        array->get(i, &item);
        if (!item.isNumber()) return false;
        values[i] = item.getNumber();
    }
    return true;
}

// Reads an array of pairs into pairs[n][2]; false when an element is not a
// number.
bool readPairs(PdfArray* array, int n, double (*pairs)[2]) {
    // Pair i comes from elements 2i and 2i + 1. Callers pass half the array's length, rounded
    // down, so an array of 5 elements gives 2 pairs and its last element is never looked at.
    for (int i = 0; i < n; ++i) {
        PdfObject lo, hi;
        array->get(2 * i, &lo);
        array->get(2 * i + 1, &hi);
        if (!lo.isNumber() || !hi.isNumber()) return false;
        pairs[i][0] = lo.getNumber();
        pairs[i][1] = hi.getNumber();
    }
    return true;
}

// The function written as raw (a reference, or the object itself), whose
// value resolve gives: kept by the document when raw is a reference to one
// of its objects (see PdfFunction::parseElement).
template <typename Resolve>
RefPtr<PdfFunction> parseWritten(CrossRefTable* table, const PdfObject& raw, int depth,
                                 FunctionParseBudget* budget, Resolve resolve) {
    // Only a reference has an identity to keep a result under. A function written directly in its
    // container, or met without a table, is parsed again at every use.
    FunctionCache* cache = table && raw.isRef() ? table->functionCache() : nullptr;
    if (!cache) {
        PdfObject value;
        resolve(&value);
        return PdfFunction::parse(&value, depth, budget);
    }
    // Every use pays the look-up, before it is made; a first use pays what
    // its parse reads on top.
    if (!PageWorkBudget::payForLoad(budget->page, PageWorkBudget::Load::KeptFunction, 1)) {
        return nullptr;
    }
    // known with a null function means a kept failure; not known means that no parse of this
    // object has been kept yet. An object still being parsed is therefore not known either, and
    // one that contains itself recurses until the depth limit in parse stops it.
    FunctionCache::Found found = cache->find(raw.getRef());
    if (found.known) {
        // A failure was reported when it was met.
        if (!found.function) return nullptr;
        // Within the bounds a parse from here would meet: its depth, and
        // the function objects, samples and program bytes it stands for (a
        // function kept whole, and named many times over at every level,
        // must not make a tree larger than a parse may: its evaluation and
        // its PostScript text walk the whole tree).
        const PdfFunction* f = found.function.get();
        // The totals are subtracted before they are tested, so after a refusal the budget stays
        // below zero and later siblings are refused as well. The depth test adds the levels below
        // this function to the place where it is used: nesting 3 at depth 6 makes 9, over the
        // limit of 8, although the same function is accepted at depth 5.
        const char* refusal = nullptr;
        budget->functionsLeft -= f->getFunctionCount();
        budget->samplesLeft -= f->getSamplesCounted();
        budget->programBytesLeft -= f->getProgramBytesCounted();
        if (depth + f->getNesting() > kMaxFunctionDepth) {
            refusal = "Loop detected in function objects";
        } else if (budget->functionsLeft < 0) {
            refusal = "Too many function objects";
        } else if (budget->samplesLeft < 0) {
            refusal = "Sampled function is too large";
        } else if (budget->programBytesLeft < 0) {
            refusal = "PostScript function is too long";
        }
        // The refusal depends on this place and on what the budget had left, not on the object.
        // cutShort tells the enclosing parseWritten calls not to keep their own resulting failure.
        if (refusal) {
            engineError(ErrorKind::SyntaxError, -1, refusal);
            budget->cutShort = true;
            return nullptr;
        }
        return std::move(found.function);
    }
    PdfObject value;
    resolve(&value);
    // Whether this object's own parse is cut short, apart from its siblings'.
    const bool cutBefore = budget->cutShort;
    // Cleared so that the test after the parse sees only what happened inside this object. The
    // earlier value is merged back at the end; without that, an enclosing object would forget that
    // an earlier sibling was cut short.
    budget->cutShort = false;
    RefPtr<PdfFunction> function = PdfFunction::parse(&value, depth, budget);
    // A failure is kept only when it belongs to the object itself, since keepFailure makes every
    // later use fail without a parse. An object refused for depth or budget could still parse from
    // a shallower place. A refused payment returns null without setting cutShort, which is why the
    // page's workSpent is asked too.
    if (function) {
        cache->keep(raw.getRef(), function.get());
    } else if (!budget->cutShort && !(budget->page && budget->page->workSpent())) {
        cache->keepFailure(raw.getRef());
    }
    budget->cutShort = budget->cutShort || cutBefore;
    return function;
}

// With lo <= hi the result lies within the two, infinities included. Writing the first test as a
// negation is what sends NaN to lo, because every comparison with NaN is false.
double clipTo(double v, double lo, double hi) {
    if (!(v >= lo)) return lo;  // below the minimum, or not a number
    if (v > hi) return hi;
    return v;
}

}  // namespace

PdfFunction::PdfFunction() : inputCount(0), outputCount(0), domain(), range(), hasRange(false) {}

PdfFunction::~PdfFunction() {}

// Starts a tree of its own: the counts of functions, samples and program bytes begin afresh for
// each call, while the page's work budget is shared with whatever else the page loads.
RefPtr<PdfFunction> PdfFunction::parse(PdfObject* object, int depth, PageWorkBudget* page) {
    FunctionParseBudget budget;
    budget.page = page;
    return parse(object, depth, &budget);
}

RefPtr<PdfFunction> PdfFunction::parseElement(PdfArray* array, int i, int depth,
                                              FunctionParseBudget* budget) {
    // The unresolved element is needed to see whether it is a reference. The lambda fetches the
    // value only when the cache has no answer, and it runs before this call returns, so capturing
    // locals by reference is sound.
    PdfObject raw;
    array->getRaw(i, &raw);
    return parseWritten(array->crossRefTable(), raw, depth, budget,
                        [&](PdfObject* out) { array->get(i, out); });
}

RefPtr<PdfFunction> PdfFunction::parseElement(PdfArray* array, int i, PageWorkBudget* page) {
    FunctionParseBudget budget;
    budget.page = page;
    return parseElement(array, i, 0, &budget);
}

RefPtr<PdfFunction> PdfFunction::parseEntry(PdfDict* dict, const char* key, int depth,
                                            FunctionParseBudget* budget) {
    // Works as parseElement does: the raw entry gives the cache key, and the resolved value is
    // looked up only if a parse is needed.
    PdfObject raw;
    dict->lookupRaw(key, &raw);
    return parseWritten(dict->crossRefTable(), raw, depth, budget,
                        [&](PdfObject* out) { dict->lookup(key, out); });
}

RefPtr<PdfFunction> PdfFunction::parseEntry(PdfDict* dict, const char* key, PageWorkBudget* page) {
    FunctionParseBudget budget;
    budget.page = page;
    return parseEntry(dict, key, 0, &budget);
}

RefPtr<PdfFunction> PdfFunction::parse(PdfObject* object, int depth, FunctionParseBudget* budget) {
    // Depths 0 to 8 pass, so a chain may be nine functions long. This is also what ends a
    // stitching function that lists itself among its subfunctions.
    if (depth > kMaxFunctionDepth) {
        engineError(ErrorKind::SyntaxError, -1, "Loop detected in function objects");
        budget->cutShort = true;
        return nullptr;
    }
    // Counts every function object in the tree, not just those on the current path. The depth
    // limit alone would let a wide tree grow with the product of its array lengths.
    if (--budget->functionsLeft < 0) {
        engineError(ErrorKind::SyntaxError, -1, "Too many function objects");
        budget->cutShort = true;
        return nullptr;
    }
    if (!PageWorkBudget::payForLoad(budget->page, PageWorkBudget::Load::FunctionObject, 1)) {
        return nullptr;
    }
    // The name is accepted at any level, but as a subfunction it is turned down by the stitching
    // constructor, which wants exactly one input.
    if (object->isName("Identity")) return makeRef<PdfIdentityFunction>();
    PdfDict* dict = dictionaryOf(object);
    if (!dict) {
        engineError(ErrorKind::SyntaxError, -1, "Expected function dictionary or stream");
        return nullptr;
    }
    PdfObject type;
    dict->lookup("FunctionType", &type);
    if (!type.isInteger()) {
        engineError(ErrorKind::SyntaxError, -1, "Function type is missing or wrong type");
        return nullptr;
    }
    // A constructor cannot return a failure, so each kind leaves ok false and the test after the
    // switch drops the half-built object.
    RefPtr<PdfFunction> function;
    switch (type.getInteger()) {
    case 0:
        function = makeRef<PdfSampledFunction>(object, dict, budget);
        break;
    case 2:
        function = makeRef<PdfExponentialFunction>(dict);
        break;
    case 3:
        function = makeRef<PdfStitchingFunction>(dict, depth, budget);
        break;
    case 4:
        function = makeRef<PdfCalculatorFunction>(object, dict, budget);
        break;
    default:
        engineError(ErrorKind::SyntaxError, -1, "Unimplemented function type ({0:d})",
                    type.getInteger());
        return nullptr;
    }
    if (!function->isOk()) return nullptr;
    return function;
}

// Called first by the constructors here, since their later checks depend on inputCount,
// outputCount and hasRange. Without a Range, outputCount is left at 0 and the exponential
// constructor takes it from C0. An empty Domain passes here with no inputs; the kinds that need
// one input test for that themselves.
bool PdfFunction::readDomainAndRange(PdfDict* dict) {
    PdfObject array;
    dict->lookup("Domain", &array);
    if (!array.isArray()) {
        engineError(ErrorKind::SyntaxError, -1, "Function is missing domain");
        return false;
    }
    inputCount = array.getArray()->getLength() / 2;
    // Must come before readPairs, which writes into the fixed domain array and has no bound of its
    // own. The Range below follows the same order.
    if (inputCount > kMaxFunctionValues) {
        engineError(ErrorKind::SyntaxError, -1, "Functions with more than {0:d} inputs are unsupported",
                    kMaxFunctionValues);
        return false;
    }
    if (!readPairs(array.getArray(), inputCount, domain)) {
        engineError(ErrorKind::SyntaxError, -1, "Illegal value in function domain array");
        return false;
    }
    hasRange = false;
    outputCount = 0;
    dict->lookup("Range", &array);
    if (array.isArray()) {
        hasRange = true;
        outputCount = array.getArray()->getLength() / 2;
        if (outputCount > kMaxFunctionValues) {
            engineError(ErrorKind::SyntaxError, -1,
                        "Functions with more than {0:d} outputs are unsupported", kMaxFunctionValues);
            return false;
        }
        if (!readPairs(array.getArray(), outputCount, range)) {
            engineError(ErrorKind::SyntaxError, -1, "Illegal value in function range array");
            return false;
        }
    }
    return true;
}

// Meaningful only when hasRange is set and i is below outputCount; otherwise range holds no values
// read from the file.
double PdfFunction::clipToRange(int i, double v) const { return clipTo(v, range[i][0], range[i][1]); }

double PdfFunction::clipToDomain(int i, double v) const {
    return clipTo(v, domain[i][0], domain[i][1]);
}

// ---- Identity ----

PdfIdentityFunction::PdfIdentityFunction() {
    inputCount = kMaxFunctionValues;
    outputCount = kMaxFunctionValues;
    for (int i = 0; i < kMaxFunctionValues; ++i) {
        domain[i][0] = 0;
        domain[i][1] = 1;
    }
}

void PdfIdentityFunction::evaluate(const double* in, double* out) {
    // Copies the full kMaxFunctionValues whatever the caller uses, so both buffers must have room
    // for that many. The input is passed on without clipping to the domain.
    for (int i = 0; i < kMaxFunctionValues; ++i) out[i] = in[i];
}

// ---- Exponential (type 2) ----

PdfExponentialFunction::PdfExponentialFunction(PdfDict* dict) {
    // Each early return leaves ok unset; it becomes true only after N has been read, when every
    // field that evaluate uses has its value.
    if (!readDomainAndRange(dict)) return;
    if (inputCount != 1) {
        engineError(ErrorKind::SyntaxError, -1, "Exponential function with more than one input");
        return;
    }
    PdfObject array;
    dict->lookup("C0", &array);
    if (array.isArray()) {
        const int length = array.getArray()->getLength();
        // A Range fixes the number of outputs, and C0 must then agree with it. Without one, the
        // length of C0 decides, and C1 has to match that.
        if (hasRange && length != outputCount) {
            engineError(ErrorKind::SyntaxError, -1, "Function's C0 array is wrong length");
            return;
        }
        // c0 and c1 hold 32 values: a longer C0 cannot be honoured.
        if (length > kMaxFunctionValues) {
            engineError(ErrorKind::SyntaxError, -1,
                        "Functions with more than {0:d} outputs are unsupported", kMaxFunctionValues);
            return;
        }
        outputCount = length;
        if (!readNumbers(array.getArray(), outputCount, c0)) {
            engineError(ErrorKind::SyntaxError, -1, "Illegal value in function C0 array");
            return;
        }
    } else {
        // A missing C0 stands for the single value 0, which fits only a function with one output.
        if (hasRange && outputCount != 1) {
            engineError(ErrorKind::SyntaxError, -1, "Function's C0 array is wrong length");
            return;
        }
        outputCount = 1;
        c0[0] = 0;
    }
    dict->lookup("C1", &array);
    if (array.isArray()) {
        if (array.getArray()->getLength() != outputCount) {
            engineError(ErrorKind::SyntaxError, -1, "Function's C1 array is wrong length");
            return;
        }
        if (!readNumbers(array.getArray(), outputCount, c1)) {
            engineError(ErrorKind::SyntaxError, -1, "Illegal value in function C1 array");
            return;
        }
    } else {
        // A missing C1 stands for the single value 1, so it cannot complete a C0 of several
        // values.
        if (outputCount != 1) {
            engineError(ErrorKind::SyntaxError, -1, "Function's C1 array is wrong length");
            return;
        }
        c1[0] = 1;
    }
    PdfObject n;
    dict->lookup("N", &n);
    if (!n.isNumber()) {
        engineError(ErrorKind::SyntaxError, -1, "Function has missing or invalid N");
        return;
    }
    exponent = n.getNumber();
    ok = true;
}

void PdfExponentialFunction::evaluate(const double* in, double* out) {
    const double x = clipToDomain(0, in[0]);
    // t runs each output from C0 towards C1. With C0 0.2, C1 0.8, N 2 and x 0.5, t is 0.25 and the
    // output 0.2 + 0.25 * 0.6 = 0.35. A negative x with a fractional exponent makes pow return
    // NaN, which clipToRange turns into the lower bound when there is a Range.
    const double t = std::pow(x, exponent);
    for (int i = 0; i < outputCount; ++i) {
        out[i] = c0[i] + t * (c1[i] - c0[i]);
        if (hasRange) out[i] = clipToRange(i, out[i]);
    }
}

// ---- Stitching (type 3) ----

PdfStitchingFunction::PdfStitchingFunction(PdfDict* dict, int depth, FunctionParseBudget* budget) {
    if (!readDomainAndRange(dict)) return;
    if (inputCount != 1) {
        engineError(ErrorKind::SyntaxError, -1, "Stitching function with more than one input");
        return;
    }
    PdfObject functions;
    dict->lookup("Functions", &functions);
    if (!functions.isArray()) {
        engineError(ErrorKind::SyntaxError, -1, "Missing 'Functions' entry in stitching function");
        return;
    }
    const int k = functions.getArray()->getLength();
    if (k < 1) {
        engineError(ErrorKind::SyntaxError, -1, "Missing 'Functions' entry in stitching function");
        return;
    }
    // The k entries start out null and are filled in order, so after a failure the entries from
    // that point on are still null.
    subfunctions.resize(static_cast<size_t>(k));
    subfunctionCount = k;
    // k intervals have k + 1 ends, two encode values each and one scale factor each.
    bounds.reset(static_cast<double*>(memAllocArray(k + 1, sizeof(double))));
    encode.reset(static_cast<double*>(memAllocArray(2 * k, sizeof(double))));
    scale.reset(static_cast<double*>(memAllocArray(k, sizeof(double))));
    for (int i = 0; i < k; ++i) {
        // One level deeper, on the same budget, so that all subfunctions together stay within the
        // limits of a single parse.
        subfunctions[i] = PdfFunction::parseElement(functions.getArray(), i, depth + 1, budget);
        if (!subfunctions[i]) return;
        // These totals are what parseWritten charges when the finished function is used again from
        // the cache. A subfunction listed twice is added twice, because the limits are on the tree
        // as it is walked and not on distinct objects.
        nesting = std::max(nesting, subfunctions[i]->getNesting() + 1);
        functionCount += subfunctions[i]->getFunctionCount();
        samplesCounted += subfunctions[i]->getSamplesCounted();
        programBytesCounted += subfunctions[i]->getProgramBytesCounted();
        // evaluate passes the address of a single double as input and lets whichever subfunction
        // it picks write straight to out. That is why one input and an equal number of outputs are
        // required.
        if (subfunctions[i]->getInputCount() != 1 ||
            subfunctions[i]->getOutputCount() != subfunctions[0]->getOutputCount()) {
            engineError(ErrorKind::SyntaxError, -1, "Incompatible subfunctions in stitching function");
            return;
        }
    }
    PdfObject array;
    dict->lookup("Bounds", &array);
    if (!array.isArray() || array.getArray()->getLength() != k - 1) {
        engineError(ErrorKind::SyntaxError, -1,
                    "Missing or invalid 'Bounds' entry in stitching function");
        return;
    }
    // The k - 1 inner bounds go between the two ends of the domain. Domain [0 1] with Bounds [0.25
    // 0.5] and k = 3 gives 0, 0.25, 0.5, 1. With k = 1 nothing is read and the whole domain is one
    // interval.
    bounds[0] = domain[0][0];
    if (!readNumbers(array.getArray(), k - 1, bounds.get() + 1)) {
        engineError(ErrorKind::SyntaxError, -1, "Invalid type in 'Bounds' array in stitching function");
        return;
    }
    bounds[k] = domain[0][1];
    dict->lookup("Encode", &array);
    if (!array.isArray() || array.getArray()->getLength() != 2 * k) {
        engineError(ErrorKind::SyntaxError, -1,
                    "Missing or invalid 'Encode' entry in stitching function");
        return;
    }
    if (!readNumbers(array.getArray(), 2 * k, encode.get())) {
        engineError(ErrorKind::SyntaxError, -1, "Invalid type in 'Encode' array in stitching function");
        return;
    }
    // The slope that maps an interval onto its Encode pair, worked out once here. An interval of
    // no width gets 0 instead of a division by zero, so evaluate yields the first Encode value for
    // it.
    for (int i = 0; i < k; ++i) {
        scale[i] = bounds[i + 1] != bounds[i]
                       ? (encode[2 * i + 1] - encode[2 * i]) / (bounds[i + 1] - bounds[i])
                       : 0;
    }
    ok = true;
}

PdfStitchingFunction::~PdfStitchingFunction() = default;

// One evaluation scans at most the intervals and then runs a single subfunction, so the dearest
// one is added and not the sum. Three subfunctions costing 1, 1 and 40 steps give 43.
int64_t PdfStitchingFunction::evaluationSteps() const {
    int64_t dearest = 1;
    for (int i = 0; i < subfunctionCount; ++i) {
        dearest = std::max(dearest, subfunctions[i]->evaluationSteps());
    }
    return subfunctionCount + dearest;
}

// The four doubles for each subfunction are one bound, two encode values and one scale factor.
int64_t PdfStitchingFunction::heldBytes() const {
    // A subfunction shared among several counts for each (at most the
    // parse's function count of them).
    int64_t bytes = int64_t(sizeof(*this)) +
                    int64_t(subfunctionCount) * int64_t(4 * sizeof(double) + sizeof(subfunctions[0]));
    for (int i = 0; i < subfunctionCount; ++i) {
        if (subfunctions[i]) bytes += subfunctions[i]->heldBytes();
    }
    return bytes;
}

void PdfStitchingFunction::evaluate(const double* in, double* out) {
    // Clipping first keeps x between the first and last bounds, which the search below relies on:
    // it tests neither end.
    const double x = clipToDomain(0, in[0]);
    int i = 0;
    while (i < subfunctionCount - 1 && x >= bounds[i + 1]) ++i;
    // An x equal to an inner bound belongs to the interval that starts there, while the last
    // interval also includes its upper end. With bounds 0, 0.25, 0.5, 1 and Encode 0 to 1 for the
    // second interval, x = 0.375 picks i = 1 with scale 4, and t = 0.125 * 4 + 0 = 0.5.
    const double t = (x - bounds[i]) * scale[i] + encode[2 * i];
    subfunctions[i]->evaluate(&t, out);
}
