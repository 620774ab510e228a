/*
 * Runs a piece of work again and again with one chosen allocation failing each time, then asks the
 * leak checker whether memory was left behind. A counting run comes first and tells how many fault
 * points the work passes; each later run aims the memFailAfter countdown at one of them. The
 * replaced operator new steps the same countdown as the mem functions, but just while a
 * thread-local flag set by the walk asks for it. walkLeftNothing turns the result into a test
 * assertion, and writeFaultDocument builds a four-page PDF rich in fonts, images, patterns and
 * annotations.
 */
#include "support/AllocationFaults.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <unordered_set>
#include <vector>

#include "foundation/AllocationFaults.h"
#include "foundation/Memory.h"
#include "support/EmbeddableFonts.h"
#include "support/PdfBuilder.h"
#include "support/Type1Programs.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// The leak checker comes with AddressSanitizer, so the walk depends on this macro. Without it
// walkAllocationFaults returns an error before it runs the work, while countAllocations still
// counts.
#define QVX_HAVE_LEAK_CHECK 1
#endif

namespace {

// While a walk counts objects, each new takes the fault point as the mem
// functions do. busy keeps the point's own work (the call-stack record)
// from counting itself.
thread_local bool objectFaults = false;
thread_local bool objectFaultBusy = false;

// Marks the fault machinery at work for a scope.
struct FaultMachineryBusy {
    // The old value is kept because these scopes nest: objectFaultPoint can hold one when the
    // observer recordCallStack opens another. The inner scope then puts back true and the outer
    // one false. Setting false at the inner end would let the rest of the outer scope count its
    // own allocations.
    FaultMachineryBusy() : was(objectFaultBusy) { objectFaultBusy = true; }
    ~FaultMachineryBusy() { objectFaultBusy = was; }
    bool was;
};

// Steps the shared countdown for one object allocation. The busy flag is set before memFaultPoint
// runs, so a new made inside that call comes back here and returns at once, uncounted. If
// memFaultPoint throws, the scope object still restores the flag on the way out.
void objectFaultPoint() {
    if (!objectFaults || objectFaultBusy) return;
    const FaultMachineryBusy busy;
    memFaultPoint();
}

// The operator new this replacement stands in front of (the sanitizer's, in
// the test build), so that its blocks keep their kind for the matching
// delete, which is not replaced.
using NewFunction = void* (*)(std::size_t);
NewFunction nextNew(const char* symbol) {
    // RTLD_NEXT searches past the object that holds this replacement, so it finds the definition
    // behind it. An ordinary lookup could return the replacement itself, which would then call
    // itself without end.
    auto next = reinterpret_cast<NewFunction>(dlsym(RTLD_NEXT, symbol));
    // With no allocator behind this one, no new in the process could be served, so there is
    // nothing to go on with.
    if (!next) std::abort();
    return next;
}

}  // namespace

void* operator new(std::size_t size) {
    // This is the Itanium ABI name of operator new(unsigned long), so it fits targets where
    // std::size_t is unsigned long, such as 64-bit Linux. The static keeps the address after the
    // first call.
    static const NewFunction next = nextNew("_Znwm");
    // The fault point comes before the allocation, so a fault thrown here leaves with no block
    // taken and nothing to free.
    objectFaultPoint();
    return next(size);
}

void* operator new[](std::size_t size) {
    // The array form looks up its own symbol and does not go through the plain operator new.
    // AddressSanitizer remembers which form made a block and reports a delete[] of a block from
    // the plain form as a mismatch.
    static const NewFunction next = nextNew("_Znam");
    objectFaultPoint();
    return next(size);
}

namespace qvxtest {

namespace {

// The call stack of each allocation of the counting run, hashed.
thread_local std::vector<uint64_t>* stackHashes = nullptr;

// Appends one hash for each fault point it observes, so that entry n belongs to allocation n of
// the counting run. It uses stackHashes unchecked: the pointer must be set for as long as this
// function is installed as the observer.
void recordCallStack() {
    // Recording allocates: those allocations are not the work's.
    const FaultMachineryBusy busy;
    // Just the ten innermost frames are looked at, and this function's own is one of them.
    // Allocations whose stacks differ only further out get the same hash and count as one place. A
    // larger number tells more callers apart and so leads to more runs in a walk.
    void* frames[10];
    const int depth = backtrace(frames, 10);
    uint64_t h = 1469598103934665603ull;  // FNV-1a over the return addresses
    for (int i = 0; i < depth; ++i) {
        h ^= reinterpret_cast<uintptr_t>(frames[i]);
        // Multiplying after each address makes the order of the frames matter; xor alone would
        // give the same result for the same addresses in any order.
        h *= 1099511628211ull;
    }
    stackHashes->push_back(h);
}

}  // namespace

// Runs the work once, with nothing failing, and returns how many fault points it passed. It leaves
// objectFaults alone, so outside a walk just the mem functions are counted, not operator new.
long countAllocations(const std::function<void()>& work) {
    // Declared before the countdown is armed, so that the countdown is also switched off when the
    // work throws.
    struct FaultsOff {
        ~FaultsOff() { memFailAfter(-1); }
    } off;
    // The countdown starts at 2 to the power 40, far beyond what a run uses up, and what is gone
    // afterwards is the count. Work that passes 3 fault points leaves 2^40 - 3, and the
    // subtraction gives 3.
    constexpr long kUncounted = 1L << 40;
    memFailAfter(kUncounted);
    work();
    // The result is computed before the destructor of off runs, so the countdown is read while it
    // still holds what the work left.
    return kUncounted - memAllocationsBeforeFault();
}

// The work must make its allocations in the same order on each call, because numbers from the
// counting run aim the later runs. Work that caches something in its first call may pass fewer
// points afterwards; a high number is then not reached, and walkLeftNothing reports the run as
// having missed its fault. An exception from the counting run goes to the caller.
FaultWalk walkAllocationFaults(const std::function<void()>& work, long maxRuns,
                               FaultPoints points, FaultKinds kinds, FaultShare share) {
    FaultWalk walk;
#ifndef QVX_HAVE_LEAK_CHECK
    walk.error = "this build has no leak checker (the test build runs AddressSanitizer)";
    return walk;
#else
    struct FaultsOff {
        // Runs on every way out, including an exception the loop does not catch. The observer is
        // detached before stackHashes is cleared, because recordCallStack would otherwise be left
        // with a null pointer.
        ~FaultsOff() {
            memFailAfter(-1);
            memObserveFaultPoints(nullptr);
            stackHashes = nullptr;
            objectFaults = false;
        }
    } off;
    // The flag is thread-local, so objects that the work creates on other threads pass no fault
    // point.
    objectFaults = kinds == FaultKinds::WithObjects;
    std::vector<uint64_t> hashes;
    if (points == FaultPoints::EachCallStack) {
        // The pointer is set before the observer is installed, since recordCallStack writes
        // through it at the first fault point.
        stackHashes = &hashes;
        memObserveFaultPoints(recordCallStack);
    }
    constexpr long kUncounted = 1L << 40;
    memFailAfter(kUncounted);
    work();
    // Read straight after the work. The containers filled below grow through operator new, which
    // also steps the countdown while objectFaults is set, so a later reading would include them.
    walk.points = kUncounted - memAllocationsBeforeFault();
    // If the countdown had run out, the counting run itself would have been cut short and its
    // numbers would not cover the whole work.
    walk.completed = !memFaultFired();
    // Recording ends with the counting run; hashes from the bookkeeping below or from the failing
    // runs would no longer match the allocation numbers.
    memObserveFaultPoints(nullptr);
    std::vector<long> chosen;
    std::unordered_set<uint64_t> seen;
    for (long n = 0; n < walk.points; ++n) {
        // Picks every allocation, or just the first one from each distinct call stack: with hashes
        // A, B, A, C the chosen numbers are 0, 1 and 3. The size test keeps the index in range
        // should there be fewer hashes than points.
        if (points == FaultPoints::Every ||
            (n < static_cast<long>(hashes.size()) && seen.insert(hashes[n]).second)) {
            chosen.push_back(n);
        }
    }
    for (size_t i = 0; i < chosen.size(); ++i) {
        const long n = chosen[i];
        // Splits the chosen points among several walks by their position in the list, not by
        // allocation number. With 3 parts, part 1 takes positions 1, 4, 7 and so on, and parts 0
        // to 2 together cover the list. With parts at 1 or less, nothing is skipped.
        if (share.parts > 1 && static_cast<long>(i) % share.parts != share.part) continue;
        // Tested after the share, so points left to other parts do not use up the limit. The test
        // is for equality: 0 allows no run, and a negative maxRuns sets no limit.
        if (walk.runs == maxRuns) break;
        ++walk.runs;
        // The first n allocations go through and the next one fails, so 0 aims at the first
        // allocation and walk.points - 1 at the last.
        memFailAfter(n);
        // Only MemoryException is taken as the expected outcome. Any other exception ends the walk
        // and reaches the caller, with off undoing the set-up.
        try {
            work();
            // A fault the engine turned into a failure result counts too.
            if (memFaultFired()) ++walk.faults;
        } catch (const MemoryException&) {
            ++walk.faults;
        }
        // A run that did not reach its fault leaves the countdown armed; switching it off keeps
        // the fault from firing in the loop's own work or in the leak check.
        memFailAfter(-1);
    }
    // One check serves all the runs, so it tells that something leaked but not which n did it;
    // narrowing share or maxRuns helps to find the run. It looks at the whole process, so blocks
    // leaked before the walk count too. The recoverable form returns nonzero for leaks and lets
    // the process go on.
    walk.leaked = __lsan_do_recoverable_leak_check() != 0;
    return walk;
#endif
}

::testing::AssertionResult walkLeftNothing(const FaultWalk& walk) {
    // The error comes first because a walk that could not start leaves its other fields unset by
    // any run, and they would give a misleading reason.
    if (!walk.error.empty()) return ::testing::AssertionFailure() << walk.error;
    if (!walk.completed) return ::testing::AssertionFailure() << "no run got through";
    // Without this test an empty walk would pass, since 0 faults equal 0 runs. It also catches a
    // share or a maxRuns that left nothing to do.
    if (walk.runs == 0) return ::testing::AssertionFailure() << "no allocation to fail";
    // Each run has to meet its fault, or its point was not tested. With 40 runs and 38 faults the
    // message says that 2 of 40 runs missed theirs.
    if (walk.faults != walk.runs) {
        return ::testing::AssertionFailure()
               << walk.runs - walk.faults << " of " << walk.runs << " runs missed their fault";
    }
    if (walk.leaked) return ::testing::AssertionFailure() << "the failed runs leaked";
    return ::testing::AssertionSuccess() << walk.runs << " runs, nothing leaked";
}

namespace {

// Gives a stream object the text form that is handed to addObjects: dictionary entries without
// their brackets, a newline, then the raw data. The first newline is all that separates the two,
// so dict must not contain one. Data may hold any byte, but a literal with zero bytes needs
// std::string with an explicit length, as it would otherwise end at the first zero.
std::string stream(const std::string& dict, const std::string& data) {
    return "stream:" + dict + "\n" + data;
}

}  // namespace

// Returns the path of the written file, or an empty string when the fonts cannot be prepared. The
// objects are kept as source text under their object numbers, and references such as "43 0 R" are
// typed by hand, so a renumbered object must be changed wherever it is named. Of two entries with
// the same number the map keeps just one, without any sign.
std::string writeFaultDocument(const TempDir& dir, std::string* error) {
    EmbeddableFonts fonts;
    // The fonts come first because their bytes and lengths go into the object texts below. On
    // failure nothing has been written yet.
    if (!prepareEmbeddableFonts(dir, "Hello", &fonts, error)) return std::string();
    const std::string& t1 = fonts.type1;
    const std::string& ttf = fonts.trueType;
    const std::string& cff = fonts.cff;
    // The three lengths in object 40 are taken from these parts while its data is fonts.type1, so
    // both must describe the same font program.
    const Type1Parts& parts = fonts.type1Parts;

    // Shared by the descriptors of the four fonts with embedded programs (objects 30, 31, 32 and
    // 34); each adds its own type, name and font file. Object 35 spells out its own values and
    // embeds nothing.
    const std::string descriptor =
        "/Flags 32 /FontBBox [-200 -300 1200 1000] /ItalicAngle 0 /Ascent 900 /Descent -200 "
        "/CapHeight 700 /StemV 80";
    const std::string calculator = "{ dup 0.5 mul exch 1 exch sub 0 exch }";
    std::map<int, std::string> objects = {
        // Catalog, outline and form fields.
        {1,
         "<< /Type /Catalog /Pages 2 0 R /Outlines 80 0 R /OCProperties << /OCGs [70 0 R 71 0 R] "
         "/D << /ON [70 0 R] /OFF [71 0 R] /Order [70 0 R [(Sub) 71 0 R]] >> >> "
         "/AcroForm << /Fields [62 0 R 63 0 R 64 0 R 69 0 R] /DA (/Helv 10 Tf 0 g) /DR << /Font << "
         "/Helv 25 0 R >> >> /NeedAppearances true >> >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>"},
        {80, "<< /Type /Outlines /First 81 0 R /Last 81 0 R /Count 1 >>"},
        {81,
         "<< /Title (One) /Parent 80 0 R /Dest [3 0 R /XYZ 0 200 0] /A << /S /GoTo /D [4 0 R "
         "/Fit] >> >>"},
        {70, "<< /Type /OCG /Name (Shown) >>"},
        {71, "<< /Type /OCG /Name (Hidden) >>"},

        // Page 1: text in every font kind, every render mode.
        {3,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 10 0 R /Resources << "
         "/Font << /F1 20 0 R /F2 21 0 R /F3 22 0 R /F4 23 0 R /F5 24 0 R /F6 25 0 R /F7 26 0 R "
         ">> /Properties << /Oc1 70 0 R /Oc2 71 0 R >> >> >>"},
        {10, stream("",
                    "BT /F1 12 Tf 10 180 Td (Hello) Tj /F2 12 Tf 0 -15 Td (Hello) Tj "
                    "/F3 12 Tf 0 -15 Td (Hello) Tj /F4 12 Tf 0 -15 Td <000100020003> Tj "
                    "/F5 12 Tf 0 -15 Td (ABA) Tj /F6 12 Tf 0 -15 Td [(Hel) -200 (lo)] TJ "
                    "/F7 12 Tf 0 -15 Td (Hello) ' 2 Tr (Hello) Tj ET "
                    "/OC /Oc2 BDC BT /F6 9 Tf 100 20 Td (hidden) Tj ET EMC "
                    "/OC /Oc1 BDC q BT 7 Tr /F1 30 Tf 100 100 Td (He) Tj ET "
                    "1 0 0 rg 0 0 200 200 re f Q EMC\n")},
        {30, "<< /Type /FontDescriptor /FontName /QvxType1 " + descriptor + " /FontFile 40 0 R >>"},
        {40, stream("/Length1 " + std::to_string(parts.clear.size()) + " /Length2 " +
                        std::to_string(parts.binary.size()) + " /Length3 " +
                        std::to_string(parts.trailer.size()),
                    t1)},
        {21, "<< /Type /Font /Subtype /TrueType /BaseFont /QvxTrue /FirstChar 72 /LastChar 111 "
             "/Encoding /WinAnsiEncoding /FontDescriptor 31 0 R >>"},
        {31, "<< /Type /FontDescriptor /FontName /QvxTrue " + descriptor + " /FontFile2 41 0 R >>"},
        {41, stream("/Length1 " + std::to_string(ttf.size()), ttf)},
        {22, "<< /Type /Font /Subtype /Type1 /BaseFont /QvxCff /Encoding << /Differences [72 "
             "/H /e] >> /FontDescriptor 32 0 R >>"},
        {32, "<< /Type /FontDescriptor /FontName /QvxCff " + descriptor + " /FontFile3 42 0 R >>"},
        {42, stream("/Subtype /Type1C", cff)},
        {23, "<< /Type /Font /Subtype /Type0 /BaseFont /QvxCid /Encoding /Identity-H "
             "/DescendantFonts [33 0 R] /ToUnicode 43 0 R >>"},
        {33, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /QvxCid /CIDSystemInfo << "
             "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 34 0 R "
             "/DW 600 /W [1 [500 550] 3 3 620] /CIDToGIDMap /Identity >>"},
        {34, "<< /Type /FontDescriptor /FontName /QvxCid " + descriptor + " /FontFile2 41 0 R >>"},
        {43, stream("",
                    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /U "
                    "def 1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfrange "
                    "<0001> <0003> <0048> endbfrange 1 beginbfchar <0002> <0065> endbfchar "
                    "endcmap CMapName currentdict /CMap defineresource pop end end")},
        {24, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 "
             "0.001 0 0] /CharProcs << /A 44 0 R /B 45 0 R >> /Encoding << /Differences [65 /A "
             "/B] >> /FirstChar 65 /LastChar 66 /Widths [1000 1000] /Resources << /XObject << "
             "/Im 53 0 R >> >> >>"},
        {44, stream("", "1000 0 d0 0 0 1000 1000 re f")},
        {45, stream("", "1000 0 0 0 1000 1000 d1 q 1000 0 0 1000 0 0 cm /Im Do Q")},
        {25, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
        {26, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold /FirstChar 72 /LastChar 72 "
             "/Widths [700] /FontDescriptor 35 0 R >>"},
        {35, "<< /Type /FontDescriptor /FontName /Arial,Bold /Flags 262176 /FontBBox [0 -200 1000 "
             "900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 120 >>"},

        // Page 2: images with every kind of mask, inline images, decode filters.
        {4,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Rotate 90 /CropBox [5 5 195 195] "
         "/Contents [11 0 R 12 0 R] /Resources << /XObject << /I1 50 0 R /I2 51 0 R /I3 52 0 R "
         "/I4 53 0 R /I5 54 0 R /I6 55 0 R >> /Pattern << /P 93 0 R >> >> >>"},
        {11, stream("",
                    "q 40 0 0 40 10 150 cm /I1 Do Q q 40 0 0 40 60 150 cm /I2 Do Q "
                    "q 40 0 0 40 110 150 cm /I3 Do Q q 0 0 1 rg 40 0 0 40 10 100 cm /I4 Do Q "
                    "q 30 10 -10 30 70 100 cm /I5 Do Q q 40 0 0 40 110 100 cm /I6 Do Q "
                    "q /Pattern cs /P scn 40 0 0 40 150 100 cm /I4 Do Q\n")},
        {12, stream("",
                    "q 40 0 0 40 10 50 cm BI /W 2 /H 2 /CS /RGB /BPC 8 /F /AHx ID "
                    "ff0000 00ff00 0000ff 808080> EI Q q 40 0 0 20 60 50 cm BI /W 8 /H 2 /IM "
                    "true ID \xf0\x0f EI Q\n")},
        {50, stream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB "
                    "/BitsPerComponent 8 /SMask 56 0 R /Filter /FlateDecode /DecodeParms << "
                    "/Predictor 12 /Colors 3 /Columns 4 >>",
                    storedFlate(std::string("\x02") + std::string(12, '\x40') + "\x02" +
                                std::string(12, '\x10') + "\x01" + std::string(12, '\x20') +
                                std::string(1, '\0') + std::string(12, '\x7f')))},
        {56, stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8 /Decode [1 0]",
                    std::string("\x00\x80\xc0\xff", 4))},
        {51, stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace [/Indexed "
                    "/DeviceRGB 1 <ff000000ff00>] /BitsPerComponent 8 /Mask [0 0]",
                    std::string("\x00\x01\x01\x00", 4))},
        {52, stream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
                    "/BitsPerComponent 4 /Mask 57 0 R /Filter /LZWDecode /DecodeParms << "
                    "/Predictor 2 /Colors 1 /BitsPerComponent 4 /Columns 4 >>",
                    // LZW: clear code, eight literal bytes, end of data.
                    std::string("\x80\x08\x02\x81\x00\x88\x04\x82\x02\x01\x00\x90\x80\x80", 14))},
        {57, stream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ImageMask true "
                    "/Decode [1 0] /Filter /RunLengthDecode",
                    "\x03\xa0\x50\xa0\x50\x80")},
        {53, stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ImageMask true "
                    "/BitsPerComponent 1 /Filter /ASCII85Decode",
                    "s8W-!s8W-!rr<#us8N&u~>")},
        {54, stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace [/Separation "
                    "/Spot /DeviceCMYK 58 0 R] /BitsPerComponent 8 /Interpolate true",
                    std::string("\x00\x55\xaa\xff", 4))},
        {58, stream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]", calculator)},
        {55, stream("/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace [/DeviceN "
                    "[/Cyan /Spot2] /DeviceCMYK 59 0 R] /BitsPerComponent 2 /Filter "
                    "/CCITTFaxDecode /DecodeParms << /K -1 /Columns 16 /Rows 2 >>",
                    // Two rows of all-white in G4: a pass through of vertical modes.
                    std::string("\xff\xff\x00\x10\x01", 5))},
        {59, "<< /FunctionType 2 /Domain [0 1 0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>"},

        // Page 3: painting.
        {5,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 13 0 R /Group << /S "
         "/Transparency /CS /DeviceRGB >> /Resources << /Shading << /Sh1 90 0 R >> "
         "/Pattern << /P1 91 0 R /P2 92 0 R /P3 93 0 R >> /XObject << /Fm 60 0 R >> "
         "/ExtGState << /G1 96 0 R /G2 97 0 R >> /ColorSpace << /Icc [/ICCBased 98 0 R] /Lab "
         "[/Lab << /WhitePoint [0.95 1 1.09] /Range [-100 100 -100 100] >>] /Cal [/CalRGB << "
         "/WhitePoint [0.95 1 1.09] /Gamma [2.2 2.2 2.2] >>] /Dn [/DeviceN [/Cyan /Spot2] "
         "/DeviceCMYK 59 0 R] /Ptn [/Pattern /DeviceRGB] >> >> >>"},
        {13, stream("",
                    "q 10 10 30 30 re W n /Sh1 sh Q /Pattern cs /P1 scn 100 10 30 30 re f "
                    "/P2 scn 100 60 40 40 re f /Ptn cs 0 1 0 /P3 scn 150 60 40 40 re f "
                    "q /G1 gs /Fm Do Q q /G2 gs 1 0 0 rg 20 120 60 60 re f Q "
                    "/Icc cs 0.2 0.4 0.6 sc 100 120 20 20 re f /Lab cs 50 20 -20 sc "
                    "120 120 20 20 re f /Cal cs 0.5 0.5 0.5 sc 140 120 20 20 re f /Dn cs 0.3 0.7 "
                    "sc 160 120 20 20 re f [3 2] 0 d 2 w 1 J 1 j 0 0 1 RG 10 195 m 190 195 l "
                    "100 150 100 180 150 190 c S\n")},
        {90, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [10 10 90 90] /Function << "
             "/FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /C0 [1 0 "
             "0] /C1 [0 1 0] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [0 0 1] /N "
             "2 >>] /Bounds [0.5] /Encode [0 1 0 1] >> /Extend [true true] >>"},
        {91, "<< /PatternType 2 /Shading << /ShadingType 3 /ColorSpace /DeviceGray /Coords [145 "
             "30 5 145 30 40] /Function 99 0 R /Extend [false true] >> >>"},
        {99, stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8",
                    std::string("\x00\x60\xa0\xff", 4))},
        {92, stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 "
                    "/YStep 20 /Resources << >>",
                    "1 0 0 rg 0 0 10 10 re f 0 0 1 rg 10 10 10 10 re f")},
        {93, stream("/PatternType 1 /PaintType 2 /TilingType 2 /BBox [0 0 10 10] /XStep 20 "
                    "/YStep 20 /Matrix [1 0.2 0 1 0 0] /Resources << >>",
                    "0 0 10 10 re f")},
        {96, "<< /Type /ExtGState /ca 0.5 /CA 0.7 /BM /Multiply /SMask << /Type /Mask /S "
             "/Luminosity /G 61 0 R /BC [0] /TR 58 0 R >> >>"},
        {97, "<< /Type /ExtGState /SMask << /S /Alpha /G 61 0 R >> /BM /Screen /LW 3 /D [[2] 1] >>"},
        {98, stream("/N 3 /Alternate /DeviceRGB", "not a profile")},
        {60, stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency "
                    "/CS /DeviceRGB /I true /K true >> /OC 70 0 R /Resources << /Font << /F 21 0 "
                    "R >> /XObject << /I 50 0 R >> >>",
                    "0 1 0 rg 10 10 100 100 re f BT /F 20 Tf 20 20 Td (Hello) Tj ET "
                    "q 50 0 0 50 30 30 cm /I Do Q")},
        {61, stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency "
                    "/CS /DeviceGray >>",
                    "0.8 g 0 0 100 200 re f 0.2 g 100 0 100 200 re f")},

        // Page 4: annotations, and parameters that are fetched by reference
        // while what they go into is being built (dash arrays, transfer
        // functions, CIE and ICC-based colour space dictionaries, a shading
        // pattern's matrix).
        {6,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 14 0 R /Annots [65 0 R "
         "66 0 R 62 0 R 63 0 R 64 0 R 67 0 R 68 0 R 69 0 R] /Resources << /ExtGState << /GD 74 0 "
         "R >> /ColorSpace << /CG [/CalGray 75 0 R] /CR [/CalRGB 76 0 R] /LB [/Lab 77 0 R] /IC "
         "[/ICCBased 86 0 R] >> /Pattern << /SP 84 0 R >> >> >>"},
        {14, stream("",
                    "0 0 1 RG 5 5 190 190 re S q /GD gs /CG cs 0.5 sc 150 10 10 10 re f /CR cs 0.1 "
                    "0.2 0.3 sc 165 10 10 10 re f /LB cs 50 10 10 sc 180 10 10 10 re f /IC cs 0.5 "
                    "sc 135 10 10 10 re f /Pattern cs /SP scn 120 10 10 10 re f 150 25 m 190 25 l "
                    "S Q")},
        // Four transfer functions, the later ones read while the earlier
        // ones are held.
        {74, "<< /Type /ExtGState /D [[3 78 0 R] 0] /TR [83 0 R 83 0 R 83 0 R 83 0 R] >>"},
        {83, stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ }")},
        {84, "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [120 0 "
             "130 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> "
             "/Matrix 85 0 R >>"},
        {85, "[1 0 0 1 0 0]"},
        {86, stream("/N 1 /Range 87 0 R", "not a profile")},
        {87, "[0 1]"},
        {75, "<< /WhitePoint 79 0 R /Gamma 1.8 >>"},
        {76, "<< /WhitePoint 79 0 R >>"},
        {77, "<< /WhitePoint 79 0 R /Range [-50 50 -50 50] >>"},
        {78, "2"},
        {79, "[0.95 1 1.09]"},
        // The border's dash takes a number and a string (read as 1) by
        // reference: the string's fetch allocates while the dash is built.
        {65, "<< /Type /Annot /Subtype /Link /Rect [10 10 60 30] /Border [0 0 2 [3 78 0 R 82 0 R]] "
             "/C [1 0 0] /A << /S /URI /URI (https://example.invalid/) >> >>"},
        {82, "(dash)"},
        {66, "<< /Type /Annot /Subtype /Square /Rect [70 10 120 40] /AP << /N 72 0 R >> /C [0 0 "
             "1] /F 4 >>"},
        {72, stream("/Type /XObject /Subtype /Form /BBox [0 0 50 30] /Matrix [1 0 0 1 0 0]",
                    "0 0 1 rg 0 0 50 30 re f")},
        {62, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Hello field) /Rect [10 50 "
             "110 70] /DA (/Helv 0 Tf 0 0 1 rg) /MK << /BG [1 1 0] /BC [0 0 0] >> /Q 1 /F 4 /P 6 "
             "0 R >>"},
        {63, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (check) /V /Yes /AS /Yes /Rect [120 "
             "50 140 70] /AP << /N << /Yes 73 0 R /Off 72 0 R >> /D << /Yes 72 0 R >> >> /F 4 "
             "/MK << /CA (4) >> >>"},
        {73, stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20] /Resources << /Font << /Z "
                    "25 0 R >> >>",
                    "BT /Z 14 Tf 3 4 Td (X) Tj ET")},
        {64, "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (choice) /Opt [(One) (Two) "
             "[(3) (Three)]] /V (Two) /Rect [10 80 110 100] /DA (/Helv 9 Tf 0 g) /F 4 >>"},
        {67, "<< /Type /Annot /Subtype /FreeText /Rect [10 110 190 140] /Contents (Free text) "
             "/DA (/Helv 12 Tf 1 0 0 rg) /F 4 >>"},
        {68, "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 4096 /T (multi) /V (line one\\rline "
             "two) /Rect [10 150 190 190] /DA (/Helv 8 Tf 0 g) /MaxLen 40 /F 4 /OC 70 0 R >>"},
        // A UTF-16 value, narrowed to one byte per character for drawing.
        {69, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (utf16) /V <FEFF00480065006C006C006F0020"
             "00660069006500200074006500780074> /Rect [120 80 190 100] /DA (/Helv 8 Tf 0 g) /F 4 "
             ">>"},
    };
    // Widths of the embedded Type 1 font: H .. o.
    std::string widths;
    // The widths array needs one entry for each code from /FirstChar to /LastChar: 72 to 111
    // inclusive makes 40. Changing one range means changing the other.
    for (int c = 72; c <= 111; ++c) widths += "600 ";
    // Object 20 is not in the initializer, so this adds it. Page 1 refers to it as /F1, and it
    // must be in the map before addObjects runs.
    objects[20] = "<< /Type /Font /Subtype /Type1 /BaseFont /QvxType1 /FirstChar 72 /LastChar 111 "
                  "/Widths [" + widths + "] /Encoding /WinAnsiEncoding /FontDescriptor 30 0 R >>";

    PdfBuilder b;
    addObjects(b, objects);
    // The cross-reference table records where the objects lie, so it follows all of them. /Root
    // has to name the catalog, which is object 1.
    b.xref(PdfBuilder::Xref::Table, "/Root 1 0 R /Info << /Title (Faults) >>");
    // The name is fixed, so two calls with the same directory give the same path.
    const std::string path = dir.file("faults.pdf");
    writeFile(path, b.data());
    return path;
}

}  // namespace qvxtest
