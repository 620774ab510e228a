// PageWorkBudget: what drawing one page may cost, so that a small crafted
// file cannot ask for unbounded time: forms that paint forms twice at each
// of 60 levels (2^60 paints), a million fills of the whole page, a string of
// a hundred million bytes, a few hundred bytes of Flate data that expand to
// gigabytes of content or image samples.
//
// The page's work is counted in units of about the time of the cheapest
// operator, by what each kind of work costs:
//   operators      kOperatorsPerWork to a unit (a save or restore of the
//                  graphics state, which copies or frees the whole state,
//                  counting kStateSaveOperators more, and a gs kExtGStateWork
//                  more), their operands kOperandsPerWork to a unit, and
//                  the decoded content bytes read to reach them
//                  (kContentBytesPerWork to a unit), for the page
//                  and everything run inside it (forms, Type 3 glyph
//                  procedures, pattern cells, soft-mask groups, annotation
//                  appearances);
//   content runs   kContentStreamWork for each stream of the page's contents
//                  array (each is fetched and decoded on its own), and
//                  kSubContentRunWork for setting up each form, pattern cell,
//                  glyph procedure or appearance run (a state frame, a clip,
//                  a resource scope, a parser), kGroupRunWork for a
//                  transparency group or soft mask (a group frame besides), or
//                  kAppearanceRunWork for an annotation's appearance (read
//                  from memory once the page has met it); what the run's
//                  content does counts as above; and kPatternPaintWork for
//                  setting up each paint with a pattern (a state frame, a
//                  clip, colour spaces), charged by the interpreter before
//                  it opens the frame, on every device and whether or not
//                  the paint then reaches the clip;
//   painted area   kPixelWork for each device pixel painted (plain opaque
//                  pixels; the devices weigh dearer ones, through a blend,
//                  a soft mask or an image's resampling, by what they take):
//                  the devices that paint (the raster device) tell the
//                  pixels their fills, strokes, glyphs, images, groups, soft
//                  masks, pattern cells and composites touch (an upright
//                  image, before it reads its first row, also the pixels
//                  its resampling works out and its rows, each row as
//                  Rasterizer::kImageRowPixels pixels; a fill's pixel row
//                  painted outside a tile, before it is painted, each of
//                  its spans apart from the one before beyond the first
//                  as Rasterizer::kFarSpanPixelWeight pixels);
//   scanning       kRowWork for each device row a fill scans
//                  (kSampleRowWork for each of the four sample rows of an
//                  anti-aliased fill's device row: each is cleared, set
//                  and read again on its own), and
//                  kCrossingWork for each row crossing its scanner makes or
//                  walks beyond the kFreeCrossingsPerRow of a simple shape
//                  (two edges a sample row), charged before the scanner
//                  makes them (kTileCrossingWork for each crossing of a
//                  small path drawn whole into a tile, beyond two a sample
//                  row: it makes each once and walks none): a shape that crosses the page's rows many
//                  times over costs what scanning it takes, even where it
//                  paints few pixels; a row of more than a few crossings
//                  counts more for its sort, at each sort, as one in no
//                  order of columns takes
//                  (SpanScanner::comparisonSortWork: a fill's, a clip's,
//                  and a clip held a band at a time's at each paint that
//                  consults it); a clip costs each crossing it makes,
//                  and a paint each crossing of the clips in force that it
//                  consults (and, for a clip held a band at a time, what
//                  making each row of them again takes), charged before it
//                  paints;
//   pieces         kPieceWork for each straight piece a path is flattened
//                  into (curves into many) beyond the kFreePieces of a
//                  simple shape (all of them for a clip), and more for
//                  each beyond kLargePathPieces and kHugePathPieces in one
//                  path, counted as it is
//                  flattened and stopped at what the page can afford (and
//                  at kMaxPathPieces, the memory one path may take), and
//                  kSortedPieceWork for each piece a scanner puts in scan
//                  order, charged before it does; a
//                  stroke's outline is first checked from its centre line
//                  and the pieces its joins and caps add, and its points
//                  paid for, every one and kStrokeSetUpPoints more for
//                  setting it up and filling it (kStrokeOutlinePointsPerWork
//                  to a unit, through payForLoad), before it is built,
//                  whether or not it then lies within the clip (its fill
//                  then pays for all the pieces it is flattened into,
//                  none of them free); a dashed
//                  line pays for walking its pattern along each of its
//                  pieces (kDashWalkPiecesPerWork to a unit, beyond
//                  kFreePieces, through payForLoad) before it walks it,
//                  whether the piece is drawn or lies beyond the clip; a
//                  shading drawn in pieces (by every device that does not
//                  paint it whole) pays for each piece, kShadingPieceWork
//                  and its points beyond kFreeShadingPiecePoints
//                  (kShadingPiecePointsPerWork to a unit, through
//                  payForLoad), before the piece's path is built, and for
//                  its circles' angles (kShadingAnglesPerWork to a unit)
//                  before their cosines and sines are worked out;
//   text           kGlyphWork for each glyph shown and kShownByteWork for
//                  each byte of shown strings; the loads of fonts and glyphs
//                  (see loads, below); the text outputs, which keep every
//                  glyph of the page until it is written, pay for each
//                  glyph's bytes (its record and its text) before they keep
//                  it, kKeptTextBytesPerWork to a unit (through
//                  payForLoad): what a page may keep is bounded by its work;
//                  clipping text pays kTextClipPointWork for each point of
//                  a glyph outline it gathers into its clip, before it is
//                  gathered (through payForLoad);
//                  the PostScript output's check that text shown in a
//                  Type 3 glyph it writes cannot lead back to a font whose
//                  glyphs are being written walks the uses of Type 3 fonts
//                  by others, and pays for each font it reaches
//                  (kFontReachedSteps) with the uses it follows from it (a
//                  step each), kFontUseStepsPerWork steps to a unit,
//                  through payForLoad, before it follows them: a font is
//                  walked from once while the fonts being written stay the
//                  same, however often its text is shown;
//   images         kImageDrawWork for each image drawn, whatever its size
//                  (kImageStreamOpenWork more for one read from the file
//                  rather than from the content), and kImageBytesPerWork
//                  decoded bytes and kImageRowsPerWork rows to a unit, each
//                  byte weighed by the decoders it passes and its
//                  decryption (imageWork),
//                  charged before an image is decoded: an image that costs
//                  more than the page has left is not drawn; and each
//                  sample of fewer than 8 bits that a device unpacks to a
//                  byte of its own (to convert and resample it one by one)
//                  kUnpackedSampleWeight more, paid a row at a time
//                  (Load::UnpackedSamples, by the ImageSampleReader)
//                  after the row's bytes are read and before they are
//                  unpacked: an image whose data ends early, or that the
//                  rasterizer reads only in part, pays for the rows read,
//                  and a row the page cannot afford is neither unpacked
//                  nor drawn (the page is then drawn in part). 1-bit
//                  images of one component and masks, which the raster
//                  device reads packed (but for a colour key, which needs
//                  each sample), pay nothing more; nor does the
//                  PostScript output, which unpacks samples only where it
//                  pays for each pixel already: converted at level 1
//                  (kConvertedPixelsPerWork), scanned for a mask's clip
//                  (kMaskClipPixelsPerWork) or converted through a
//                  function (its evaluations); and a JPEG image coded in
//                  several scans, decoded whole by whichever device reads
//                  it, kCoefficientVisitsPerWork of its coefficients'
//                  visits past the first pass to a unit, paid by the
//                  decoder before each scan (Load::CoefficientVisits, the
//                  page's budget lent to the image's decoders for its
//                  draw);
//   functions      kFunctionStepsPerWork steps of a function's evaluation to
//                  a unit (a PostScript calculator function costs its
//                  program's length at each evaluation; a shading's colour
//                  its functions' steps and kShadingColourSteps), and the
//                  loads of functions (below);
//   loads          what a loader is about to decode, parse or allocate,
//                  paid for through payForLoad (or a PaidStreamReader, which
//                  pays for each chunk of a stream before it decodes it)
//                  before it is done, by the weight of its Load here:
//                  kFontMadeWork for each font made from an entry of a
//                  Font dictionary (by every device, and the PostScript
//                  set-up's walk); for each font the raster device loads,
//                  kFontLoadWork
//                  (its location looked up, a substitute found, a face
//                  made), kFontProgramBytesPerWork bytes of each font
//                  program (or of a stream a font is made from: a
//                  ToUnicode or CIDToGIDMap stream) read or parsed to a
//                  unit, kScaledFontWork for each size of a font made,
//                  kGlyphLoadWork for each glyph asked of the glyph engine
//                  for a bitmap, kGlyphOutlineWork for each glyph outline
//                  loaded to be drawn as a path (glyphs too large for the
//                  glyph cache, stroked or clipping text), and at either
//                  load kGlyphPointWork for each point of the glyph's
//                  outline (its program run and transformed point by
//                  point; known from the program's first load of the
//                  glyph, into any font of that program, which pays for
//                  its points once it has made them, before they are
//                  used), kGlyphComponentWork for each part of a TrueType
//                  composite the load walks (counted from the program's
//                  own records, so known before the load) and, for the
//                  points past the most the face's
//                  glyph slot has held (c to n), kGlyphLoaderPointWork
//                  each and n^2 - c^2 over kGlyphLoaderSquaredPointsPerWork;
//                  a first load that fails pays once it has failed, for
//                  the most it may have done: at each run (with hinting,
//                  then without) the most points an outline of the glyph
//                  engine holds (FreeTypeFont::maxOutlinePoints), and the
//                  slot grown to them, which the face then counts as
//                  held. Nothing bounds a first load before it runs (a
//                  charstring of a few bytes may call a subroutine over
//                  and over), so it is paid as soon as it is known;
//                  and kRenderedGlyphPixelsPerWork pixels of each glyph bitmap
//                  rendered to a unit, kRenderedGlyphPointPixelsPerWork
//                  of its outline's points times those pixels, and
//                  kRenderedGlyphCellWalksPerWork of the pixels walked to
//                  file its outline in the bitmap's rows
//                  (renderedGlyphCellWalks);
//                  kFunctionObjectWork for each
//                  function object built, kFunctionProgramBytesPerWork
//                  bytes of a calculator program read and compiled to a
//                  unit (at most kMaxCalculatorProgramBytes of them) and
//                  kFunctionSamplesPerWork samples of a sampled function
//                  read, the first time only for a function the document
//                  keeps (an indirect object), kKeptFunctionWork for each
//                  look-up among those it keeps (and, as many as it
//                  reads, the samples the PostScript output writes out as
//                  numbers at each use of the function); kMeshVertexWork for each vertex and
//                  kMeshPatchWork for each patch of a mesh shading read (a
//                  block of kMeshItemsPerPayment at a time); an image's colours converted through a function
//                  pay its evaluations (as functions, above). A load that
//                  fails for itself (a program too large or that the glyph
//                  engine cannot read) is remembered by its loader, so
//                  that it is neither paid for nor tried again at its
//                  next use;
//   output         kOutputBytesPerWork bytes that a device writes out (the
//                  PostScript device) to a unit; kWrittenPathPointWork for
//                  each point of a path the PostScript device writes out
//                  as numbers, paid for through payForLoad before it is
//                  written (besides its bytes); the font programs the
//                  PostScript device writes (once each in the document,
//                  where it writes them), kWrittenFontProgramBytesPerWork
//                  bytes to a unit (besides their output), paid for
//                  through payForLoad before the program is made from the
//                  bytes read (for those bytes) and before it is written
//                  (for its bytes beyond them): a program the page cannot
//                  afford is neither made nor written, and its font is
//                  left out (a page that shows it is drawn in part); the
//                  clip of an image's own
//                  mask at Level 2, kMaskClipPixelsPerWork of the mask's
//                  pixels scanned to a unit and kMaskClipRectangleWork for
//                  each rectangle written, paid for through payForLoad
//                  before the mask is read and before the rectangles are
//                  written;
//   annotations    kAnnotationWork for each entry of the page's annotation
//                  list, charged before the list is read (each is fetched
//                  and parsed from the file, drawn or not): a list longer
//                  than the page can afford is read only as far as it can;
//   visits         kVisitWork for each form field or widget visited while the
//                  page's annotations are prepared;
//   objects        kObjectBytesPerWork bytes of the file parsed into objects
//                  while the page is drawn to a unit, each fetch from the
//                  file counting for a few hundred bytes more, since it
//                  seeks and reads the file whatever the object's size
//                  (objects read once are kept by the document and then
//                  cost nothing more, but one read again at every use
//                  costs at every use); the PostScript set-up's walk over
//                  the page's resources pays for what it fetches too;
//   appearances    kGeneratedAppearanceWork for each widget appearance the
//                  page generates, and kLaidOutBytesPerWork bytes of text laid
//                  out in it to a unit (every pass over the text counted, and
//                  kLaidOutLineBytes for each line, comb cell or list row
//                  written), charged before the text is laid out (and each
//                  line before it is written);
//   procedures     kProcedureSetUpWork for setting up each procedure the
//                  PostScript output writes for the page (a Type 3 glyph, a
//                  form), each run by an interpreter of its own, then what its
//                  content costs as above.
// Once the work is spent the page stops: every content run ends at once,
// and what was drawn is kept.
//
// Painted area and scanning grow with the page's size and resolution. At
// kReferenceResolution (150 dpi, the resolution of the HTML pictures) and
// below, they are charged by what they take, whatever the page's size: a
// whole budget of pixels takes the same time on a poster as on a letter
// page. Above it, each pixel and crossing counts less, so that the page
// stops nearer where it does at the reference, but never by more than the
// resolution grows: a crossing by the resolution's growth (half at 300
// dpi, a quarter at 600), a pixel by its cube root (0.79 at 300 dpi, 0.63
// at 600), since a larger bitmap leaves the caches and each of its pixels
// takes longer; the rows a hairline steps through cost the same at every
// resolution. The time a whole budget takes grows at most as the
// resolution, not as its square. A page of at most kReferencePixels (a
// letter page at 150 dpi) pays no more than the letter page would (the
// area charge scaled by kReferencePixels over the page's pixels, the
// crossings by the root of that), and a larger page at a high resolution
// pays more for its drawing than at 150 dpi, so it may stop where it would
// not at 150 dpi.
//
// The weights come from bench/budgetkinds.sh, which spends the whole
// budget on each kind of work alone (generated appearances and the
// PostScript set-up of Type 3 glyphs and preloaded forms among them): each
// kind takes a few seconds.
//
// Two amounts have limits of their own: the decoded bytes of content
// streams (kMaxContentBytes; the content that would pass them is cut), and
// the decoded samples of images: one image may decode to at most a size
// relative to what the page can show (kImageBytesPerPixel for each device
// pixel, never below kMinImageBytes), all of the page's images together to
// kPageImageMultiple times that.
//
// Every stop, of either kind, leaves the page drawn in part: stopped()
// says so afterwards, and takeStopReport() is true the first time only, so
// that the stop is reported once.
//
// The page interpreter makes one; sub-content interpreters that a device
// makes while it draws the page (PostScript pattern cells) share it, and the
// device itself charges what its own drawing costs (OutputDevice::workBudget).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

class Stream;
enum class StreamCodecKind : int;
enum class CipherKind : int;

class PageWorkBudget {
public:
    // Work units of a page: a few seconds of the cheapest operators in a
    // release build, far more than the heaviest real pages measured use.
    static constexpr int64_t kMaxWork = int64_t(5) << 23;
    static constexpr int64_t kOperatorWork = 1;
    static constexpr int64_t kOperatorsPerWork = 2;
    static constexpr int64_t kStateSaveOperators = 1;
    // Operands, each a token read and parsed onto the stack: pages of
    // rectangles (four numbers an operator) and of thin clips of them took
    // 1.6 to 2.2 times the fills calibration page's time for their charge
    // when only their operators and bytes were paid for: their operands
    // about a unit for five.
    static constexpr int64_t kOperandsPerWork = 5;
    // Applying a graphics state parameter dictionary (gs), besides its
    // operator: its resource looked up and each of the entries it may set
    // looked for in it (speck fills each under a gs of one entry took about
    // three units for it, against the operator's half).
    static constexpr int64_t kExtGStateWork = 2;
    static constexpr int64_t kContentBytesPerWork = 32;
    static constexpr int64_t kContentStreamWork = 1024;
    static constexpr int64_t kSubContentRunWork = 16;
    static constexpr int64_t kGroupRunWork = 24;
    static constexpr int64_t kAppearanceRunWork = 16;
    // A paint with a pattern (a fill, stroke, text clip or image mask),
    // before it begins: the state frame it opens (the graphics and device
    // states copied), the clip to the area it paints and the colour spaces
    // it sets, whether or not any of it then lies within the clip. Fine
    // tiling fills the clip left out took about eleven units each at the
    // fills page's pace, against the three of their operators.
    static constexpr int64_t kPatternPaintWork = 16;
    // A plain opaque pixel painted, a device row scanned, a row crossing
    // made or walked, a piece of a flattened path, in work units.
    static constexpr double kPixelWork = 1.0 / 128;
    static constexpr double kRowWork = 1.0 / 4;
    // A sample row of an anti-aliased fill (four to a device row): its
    // crossings' intervals are set into the coverage buffer, cleared first,
    // and the device row of four is read back and painted; a fill of a
    // thin shape is all rows (full-height fills one point wide took about
    // a fifth of a unit a sample row, against the fills calibration page,
    // at 72 and 150 dpi).
    static constexpr double kSampleRowWork = 1.0 / 5;
    static constexpr double kCrossingWork = 1.0 / 14;
    // A row crossing of a small path drawn whole into a tile: made once, as
    // an end of its loop's interval in the row, then set straight into the
    // tile's samples, never sorted, held or walked.
    static constexpr double kTileCrossingWork = 1.0 / 30;
    static constexpr double kPieceWork = 1.0 / 7;
    // Each piece of one path beyond kLargePathPieces costs
    // kLargePathPieceWork more, and beyond kHugePathPieces
    // kHugePathPieceWork more again: the pieces of so large a path (tens of
    // megabytes of them) no longer fit the processor's caches, and sorting
    // and scanning them takes several times as long for each.
    static constexpr int64_t kLargePathPieces = int64_t(1) << 18;
    static constexpr double kLargePathPieceWork = 2;
    static constexpr int64_t kHugePathPieces = int64_t(1) << 19;
    static constexpr double kHugePathPieceWork = 4;
    // A piece put in scan order for a scanner that holds its rows a band at
    // a time (a clip's or a fill's of many crossings): counted into its
    // row, moved there, and listed for the walk, besides its kPieceWork.
    static constexpr double kSortedPieceWork = 1.0 / 10;
    // Setting up a fill's scan (its path converted and flattened, its
    // scanner planned, its box tested against the clip, its pipe made):
    // fills of specks, each less than a pixel, took about six units each
    // against the fills calibration page, all of it set-up but the row or
    // two they scan.
    static constexpr int64_t kFillWork = 4;
    // What a fill's or stroke's operators pay for: the pieces and the
    // crossings (made and walked, a sample row) of a simple shape (a
    // stroke's, of its centre line: the fill of the outline it builds pays
    // for every piece it is flattened into, the outline's points and
    // set-up paid before, kStrokeOutlinePointsPerWork).
    static constexpr int64_t kFreePieces = 64;
    static constexpr int64_t kFreeCrossingsPerRow = 4;
    // The resolution (pixels an inch) up to which pixels and crossings cost
    // what they take, and the page size (a letter page at that resolution)
    // whose share of the budget a smaller page at a higher resolution pays
    // for the same drawing.
    static constexpr double kReferenceResolution = 150;
    static constexpr double kReferencePixels = double(1 << 21);
    // The most pieces one path may be flattened into.
    static constexpr int64_t kMaxPathPieces = int64_t(1) << 21;
    static constexpr int64_t kGlyphWork = 1;
    static constexpr int64_t kShownByteWork = 1;
    // A glyph's outline loaded (its program run at the font's size) to be
    // filled, stroked or clipped to as a path.
    static constexpr int64_t kGlyphOutlineWork = 128;
    // A glyph asked of the glyph engine for a bitmap (its program run at
    // the font's size), whether or not the engine can make it.
    static constexpr int64_t kGlyphLoadWork = 64;
    // A point of a glyph's outline, at each load of the glyph for a bitmap
    // or an outline: the glyph engine runs the program that makes it and
    // transforms it, and an outline is handed over point by point (a CFF
    // glyph of 2,642 points loaded over and over took about a third of a
    // unit a point against the fills calibration page; Type 1 glyphs run
    // to the outline's limit and failing, hinted and again unhinted,
    // bench/budgetkinds.py's failingglyphs, about a quarter).
    static constexpr double kGlyphPointWork = 0.4;
    // A part of a TrueType composite glyph, at each load of the glyph: the
    // glyph engine reads every part at every level of the composite anew
    // and moves the points gathered under it. A part took 0.15 to 0.2
    // microseconds, some two units against the fills calibration page;
    // at three, a whole budget of loads of 1,554 parts drawn a few pixels
    // tall (bench/budgetkinds.py's compositeparts) takes about two thirds
    // of the fills page's time, 1.6 times before parts were paid for.
    static constexpr int64_t kGlyphComponentWork = 3;
    // The points of a glyph's outline past the most the face's glyph slot
    // has held, at a load into it: FreeType grows the slot's outline eight
    // points at a time, copying all of it at each step, so a glyph's first
    // load into a face takes time growing as the square of its points,
    // far more than a load again. A slot grown from c to n points costs
    // (n - c) times kGlyphLoaderPointWork and (n^2 - c^2) over
    // kGlyphLoaderSquaredPointsPerWork (a CFF glyph loaded into 129 faces of
    // one program in turn, bench/budgetkinds.py's sharedprogram, took
    // about n^2 / 1,250 units a load at 3,000 points, n^2 / 1,330 at 10,000
    // and n^2 / 990 at 30,000, against the fills calibration page; a Type
    // 1 glyph past the outline's limit, failing at its first load into
    // each of 60 programs, budgetkinds.py's failingprograms, about
    // n^2 / 1,350 at the limit, in the page render tool). Each face pays
    // it once, for its largest glyph (or a failing one); a face opened
    // anew for another font dictionary pays again.
    static constexpr int64_t kGlyphLoaderPointWork = 2;
    static constexpr int64_t kGlyphLoaderSquaredPointsPerWork = 1000;
    // Pixels of a glyph bitmap rendered (into the glyph cache, or for one
    // use when it is larger than its slot) to a unit.
    static constexpr int64_t kRenderedGlyphPixelsPerWork = 10;
    // And for the outline rendered into it: the glyph engine's renderer
    // goes over every point of the outline again for each band of the
    // bitmap it works in, so its time grows as the points times the box
    // (a TrueType glyph of 26,598 points took about a unit for each 900
    // points times pixels of its box, against the fills calibration page,
    // at boxes from 50 to 150 pixels square).
    static constexpr int64_t kRenderedGlyphPointPixelsPerWork = 600;
    // And for the pixels its outline passes through, each filed in its row
    // of the bitmap after a walk along the pixels the row holds: a long
    // outline in a wide bitmap of few rows takes its length times the
    // row's pixels (renderedGlyphCellWalks). A glyph of 20,678 points
    // squeezed to 451 x 5 pixels took 0.26 s, 29 times what its points
    // times its box paid; such glyphs from 46 to 721 pixels wide and 4 to
    // 451 high took at most a unit for this many.
    static constexpr int64_t kRenderedGlyphCellWalksPerWork = 180;
    // The most pixels a row is taken to hold: renders of rows of more
    // than some 700 failed (and stopped) early.
    static constexpr int64_t kRenderedGlyphRowCells = 1024;
    // What renderedGlyphCellWalks counts for an outline `length` pixels
    // long (each piece's width and height, and one more) in a bitmap of
    // w x h pixels: the length times the pixels a row holds, at most its
    // width, the length over its rows and kRenderedGlyphRowCells
    // (saturated).
    static int64_t renderedGlyphCellWalks(double length, int64_t w, int64_t h) {
        const double row = std::fmin(std::fmin(double(w), length / double(std::max<int64_t>(h, 1))),
                                     double(kRenderedGlyphRowCells));
        const double n = std::fmax(length, 0) * std::fmax(row, 0);
        return n < double(INT64_MAX / 2) ? int64_t(n) : INT64_MAX / 2;
    }
    // A font made from its dictionary (its objects read, its program's
    // type told and its encoding built), for each entry of a Font
    // dictionary, by every device.
    static constexpr int64_t kFontMadeWork = 512;
    static constexpr int64_t kFontLoadWork = 1536;
    static constexpr int64_t kFontProgramBytesPerWork = 18;
    static constexpr int64_t kScaledFontWork = 192;
    static constexpr int64_t kImageBytesPerWork = 96;
    static constexpr int64_t kImageRowsPerWork = 4;
    // An image drawn, however small: its decoders set up, its colour
    // tables made, its scaling planned; and for an image stream of the
    // file, its data found again there (a seek and a read of the file).
    static constexpr int64_t kImageDrawWork = 32;
    static constexpr int64_t kImageStreamOpenWork = 64;
    // What one decoded byte of an image costs to make, by the decoder that
    // makes it, in kImageBytesPerWork bytes to a unit: a stored byte
    // weighs kStoredImageByteWeight, and each decoder of the image's
    // chain adds its own (imageDecoderWeight), for each byte it makes: the
    // ASCII codings read two bytes or more, one at a time, for each they
    // make (so a decoder below one makes as many more); Flate, LZW,
    // run-length and DCT data decode symbol by symbol; the fax and JBIG2
    // codings make eight pixels a byte, a code for each run of a row or a
    // decision for each pixel; JPEG 2000 decodes bit-planes of wavelet
    // coefficients and transforms them back. The stream of an encrypted
    // file is decrypted below its decoders, a stored byte at a time
    // (imageDecryptionWeight: RC4 a byte, AES a block of 16 in ten or
    // fourteen rounds).
    static constexpr int64_t kStoredImageByteWeight = 2;
    static constexpr int64_t kRc4ImageByteWeight = 6;
    static constexpr int64_t kAes128ImageByteWeight = 84;
    static constexpr int64_t kAes256ImageByteWeight = 131;
    // A sample of 1, 2 or 4 bits unpacked to a byte of its own, in
    // kImageBytesPerWork to a unit: such an image decodes to fewer bytes
    // than it has samples (four 2-bit samples to a byte), yet each sample
    // is unpacked and then converted through the image's colour map and
    // resampled one by one, as a byte of an 8-bit image is. Paid besides
    // its bytes (imageWork), for the samples of each row unpacked. A grey
    // image of 2 bits, 1,275 x 1,650, stretched over the page over and
    // over (bench/budgetkinds.py's lowbitimages) took about 5/96 of a unit
    // a sample shrunk at 72 dpi and 9/96 drawn at its own size at 150 dpi,
    // against the fills calibration page; at this weight it spends its
    // budget in 0.8 and 1.2 times the fills page's time.
    static constexpr int64_t kUnpackedSampleWeight = 6;
    // The colour tables of an image map of one component, made at each
    // draw of an image not kept (an inline image, every time): each sample
    // value converted through the image's space to grey and to RGB, and
    // into a byte of each. Inline 57 x 2 grey images of 8 bits drawn over
    // and over took about a unit for every four of their 256 values
    // against the fills calibration page, beyond their draw and bytes.
    static constexpr int64_t kColourTableEntriesPerWork = 4;
    // A JPEG image coded in several scans (progressive) is decoded whole at
    // its reset, each scan visiting a band of every block's coefficients
    // again: the visits past one for each coefficient (which its decoded
    // bytes pay for, as a baseline image's do) are paid for by the decoder
    // before each scan, this many to a unit. A noisy 1,013 x 1,819 colour
    // picture in the usual ten scans (2.6 visits a coefficient), drawn
    // small 30,000 times, spent its budget in 1.6 times the fills
    // calibration page's time (the same picture in one scan 0.74 times);
    // at this weight in 0.75 to 0.8 times.
    static constexpr int64_t kCoefficientVisitsPerWork = 16;
    static constexpr int64_t kFunctionStepsPerWork = 16;
    // A shading colour's own work besides its functions' steps, in the same
    // steps: the outputs converted to a colour, and the colour placed in
    // the grid the shading is cut by and compared to find its flat runs.
    // Axial shadings set in a clip of a few points, over and over (each
    // use cuts its range into 256 parts, 257 colours of one to four
    // outputs), took about half a unit a colour beyond their functions'
    // steps against the fills calibration page.
    static constexpr int64_t kShadingColourSteps = 8;
    // A colour's work in the PostScript output's check of a shading's
    // subdivision beyond its functions' steps and its own
    // (kShadingColourSteps, which the shading's evaluation steps hold), in
    // the same steps: 16 steps a colour besides its functions' in all.
    static constexpr int64_t kCheckedColourSteps = 8;
    // Pixels of an image that level 1 PostScript converts (to a grey or
    // CMYK byte, at every use) to a unit.
    static constexpr int64_t kConvertedPixelsPerWork = 8;
    // A function object built (its dictionary read, its arrays made), the
    // bytes of a calculator program read and compiled to a unit, and the
    // samples of a sampled function read and scaled to a unit.
    static constexpr int64_t kFunctionObjectWork = 56;
    static constexpr int64_t kFunctionProgramBytesPerWork = 4;
    static constexpr int64_t kFunctionSamplesPerWork = 2;
    // A function looked up among those the document keeps (FunctionCache),
    // at each use of a function written as a reference.
    static constexpr int64_t kKeptFunctionWork = 8;
    // A vertex or a patch of a mesh shading read into memory (each holds
    // its colour whole), and how many of them are paid for at a time.
    static constexpr int64_t kMeshVertexWork = 24;
    static constexpr int64_t kMeshPatchWork = 96;
    static constexpr int kMeshItemsPerPayment = 64;
    // The most bytes a calculator program may take, its text with its
    // comments and white space: far beyond a real one (a few kilobytes),
    // and what a page can afford to read several times over.
    static constexpr int64_t kMaxCalculatorProgramBytes = int64_t(1) << 20;
    // One piece of a decomposed shading, beyond what the device charges for
    // painting or writing it: the interpreter builds its path and colour
    // and hands it over as a fill, several operators' worth (a level 1
    // PostScript page of a hundred thousand full-page shadings stops
    // within seconds). Paid before the piece's path is built, with its
    // points beyond kFreeShadingPiecePoints (a band's, a triangle's, a
    // patch's curves), kShadingPiecePointsPerWork to a unit: a radial
    // shading's rings run along both their circles, up to 802 points each,
    // each point worked out and added to the path in about 4 ns (a page of
    // a hundred thousand radial shadings, drawn in pieces by the text
    // output, spent its budget in about 0.6 times the fills calibration
    // page's time). The cosines and sines of a radial shading's angles,
    // worked out once for all its rings, are paid for before they are,
    // kShadingAnglesPerWork angles to a unit (about 20 ns each).
    static constexpr int64_t kShadingPieceWork = 8 * kOperatorWork;
    static constexpr int64_t kShadingPiecePointsPerWork = 24;
    static constexpr int64_t kFreeShadingPiecePoints = 16;
    static constexpr int64_t kShadingAnglesPerWork = 4;
    static constexpr int64_t kOutputBytesPerWork = 16;
    // A point of a path written out as PostScript numbers, beyond its
    // bytes: formatting its two coordinates takes longer than their bytes
    // are charged (strokes of thousands of curves in a form drawn hundreds
    // of times took about 1.3 units a point against the fills calibration
    // page, their bytes paying about 0.75).
    static constexpr double kWrittenPathPointWork = 0.5;
    // Bytes of a font program the PostScript device writes, to a unit,
    // beyond their output's kOutputBytesPerWork and what reading the
    // program cost: making it (a Type 1 program's private part decrypted,
    // each charstring decrypted and encrypted again, the whole written in
    // hex; a CFF or TrueType program converted) and scanning it for lines
    // a document manager would take for its own. Paid before the program
    // is made, for the bytes it is made from, and before it is written, for
    // its bytes beyond those. Rebuilding and scanning distinct embedded
    // Type 1 programs of a glyph of 1.4 MB each (bench/budgetkinds.py's
    // psfontprograms, hostilepages.py's failingprograms) took a unit for
    // about 10 to 16 bytes written against the fills calibration page; with
    // their reads and output paid besides, such a page spends its budget in
    // half to all of the fills page's time.
    static constexpr int64_t kWrittenFontProgramBytesPerWork = 16;
    // Level 2 PostScript clips an image to its own mask (a stencil or a
    // colour key) by the rectangles of its painted pixels: the mask's
    // pixels read and scanned into rectangles to a unit, and each
    // rectangle gathered and written, beyond its bytes' output.
    static constexpr int64_t kMaskClipPixelsPerWork = 8;
    static constexpr int64_t kMaskClipRectangleWork = 4;
    // Bytes of a glyph the text outputs keep for the page (its record and
    // its text) to a unit: the bound of what a page's text may hold, about
    // 160 MiB over a whole budget, well under what writing it out takes
    // besides (lines, words and their order are built from the glyphs).
    static constexpr int64_t kKeptTextBytesPerWork = 4;
    // A point of a glyph outline gathered into the clip of clipping text
    // (render modes 4 to 7), before it is gathered, besides its load: the
    // outline is copied into the clip's, which grows to hold it, and the
    // whole is flattened into pieces of fresh memory at the text object's
    // end. Text objects each clipping to 750 glyphs of 1,150 points took
    // three times what their loads and pieces paid, run by a tool of its
    // own (fresh memory each time); two units a point more pay it.
    static constexpr int64_t kTextClipPointWork = 2;
    // Steps of the PostScript output's walk over the uses of Type 3 fonts
    // by the glyphs of others (Type3FontUses), to a unit: each use
    // followed is a step (a mark read, and set the first time), each font
    // reached kFontReachedSteps (taken from the walk's list, checked and
    // paid for). A use followed took about 0.5 to 1 ns, a font reached
    // about 15 ns: walks over layers of fonts each using every font of the
    // layer below (bench/Type3FontUsesBench, 3 to 200 fonts a layer) took
    // 1.2 to 1.5 times the fills calibration page's time for a whole
    // budget, in the same run.
    static constexpr int64_t kFontUseStepsPerWork = 128;
    static constexpr int64_t kFontReachedSteps = 16;
    static constexpr int64_t kVisitWork = 16;
    static constexpr int64_t kAnnotationWork = 512;
    static constexpr int64_t kObjectBytesPerWork = 4;
    static constexpr int64_t kGeneratedAppearanceWork = 160;
    static constexpr int64_t kLaidOutBytesPerWork = 24;
    static constexpr int64_t kLaidOutLineBytes = 48;
    static constexpr int64_t kProcedureSetUpWork = 64;
    // Points of a stroke's outline built from its centre line (as
    // strokeCost counts them: each segment's quadrilateral with its join, a
    // round join's circle, each subpath's caps), every one of them, to a
    // unit: each takes a few nanoseconds to work out and write (a
    // direction's root at each segment, a miter's at each join), and the
    // outline's box is found over them all before a fill can tell that it
    // lies outside the clip (200,000 strokes of 60 curves each, just off
    // the clip, took a unit for about 25 such points against the fills
    // calibration page). Each outline counts kStrokeSetUpPoints more for
    // what a stroke does once, however short: its line's box and window
    // found, its outline begun in the path kept for it, and the outline's
    // fill set up (its loops found convex, its tile cleared, its scanner
    // and pipe made), beyond the fill's kFillWork. The stroke's operators
    // pay for its centre line (kFreePieces), not for the outline, several
    // times as large, that it builds and fills: thin polylines of eight
    // points with round joins and caps, the heavy real map's, took about
    // 22 units a stroke at 72 dpi (27 at 150) more than their operators,
    // rows, crossings and pixels paid, and single segments about 6, against
    // the fills calibration page.
    static constexpr int64_t kStrokeOutlinePointsPerWork = 24;
    static constexpr int64_t kStrokeSetUpPoints = 96;
    // Pieces of a dashed line along which its pattern is walked, to a
    // unit: each is measured, tested against the stroke's window and moves
    // the pattern on (a search among its entries), besides its kPieceWork
    // as it was flattened, whether or not a dash of it is drawn (rings of
    // curves 40,000 points across around the page under a pattern of 20
    // entries, bench/budgetkinds.py's dashwalk, took a unit for about two
    // such pieces against the fills calibration page). A line of
    // kFreePieces pays nothing more.
    static constexpr int64_t kDashWalkPiecesPerWork = 2;

    // Decoded content-stream bytes of a page.
    static constexpr int64_t kMaxContentBytes = int64_t(256) << 20;
    // Decoded bytes of one image: kImageBytesPerPixel for each device pixel
    // of the page, and never fewer than kMinImageBytes; of all the page's
    // images together, kPageImageMultiple times that.
    static constexpr int64_t kMinImageBytes = int64_t(512) << 20;
    static constexpr int64_t kImageBytesPerPixel = 64;
    static constexpr int64_t kPageImageMultiple = 16;

    // What a loader is about to do, each paid for before it is done by
    // the weight above (payForLoad).
    enum class Load {
        FontMade,              // kFontMadeWork a font
        FontLookup,            // kFontLoadWork a font
        FontProgramBytes,      // kFontProgramBytesPerWork bytes to a unit
        ScaledFont,            // kScaledFontWork a size
        GlyphLoad,             // kGlyphLoadWork a glyph
        GlyphOutline,          // kGlyphOutlineWork an outline
        GlyphPoints,           // kGlyphPointWork a point of a glyph loaded
        GlyphComponents,       // kGlyphComponentWork a part of a composite walked
        GlyphLoaderPoints,     // kGlyphLoaderPointWork a point a face's glyph slot grows by
        GlyphLoaderSquaredPoints,  // kGlyphLoaderSquaredPointsPerWork of n^2 - c^2 to a unit
        RenderedGlyphPixels,   // kRenderedGlyphPixelsPerWork pixels to a unit
        RenderedGlyphPointPixels,  // kRenderedGlyphPointPixelsPerWork points x pixels to a unit
        RenderedGlyphCellWalks,    // kRenderedGlyphCellWalksPerWork pixels walked to a unit
        FunctionObject,        // kFunctionObjectWork a function
        FunctionProgramBytes,  // kFunctionProgramBytesPerWork bytes to a unit
        FunctionSamples,       // kFunctionSamplesPerWork samples to a unit
        KeptFunction,          // kKeptFunctionWork a look-up
        WrittenFunctionSamples,  // kFunctionSamplesPerWork samples to a unit
        MeshVertices,          // kMeshVertexWork a vertex
        MeshPatches,           // kMeshPatchWork a patch
        MaskClipPixels,        // kMaskClipPixelsPerWork pixels to a unit
        MaskClipRectangles,    // kMaskClipRectangleWork a rectangle
        KeptTextBytes,         // kKeptTextBytesPerWork bytes to a unit
        TextClipPoints,        // kTextClipPointWork a point gathered into a text clip
        FontUseSteps,          // kFontUseStepsPerWork steps to a unit
        StrokeOutlinePoints,   // kStrokeOutlinePointsPerWork points to a unit
        WrittenPathPoints,     // kWrittenPathPointWork a point
        WrittenFontProgramBytes,  // kWrittenFontProgramBytesPerWork bytes to a unit
        DashWalkPieces,        // kDashWalkPiecesPerWork pieces to a unit
        ShadingPiecePoints,    // kShadingPiecePointsPerWork points to a unit
        ShadingAngles,         // kShadingAnglesPerWork angles to a unit
        UnpackedSamples,       // kUnpackedSampleWeight a sample, kImageBytesPerWork to a unit
        ColourTableEntries,    // kColourTableEntriesPerWork entries to a unit
        CoefficientVisits,     // kCoefficientVisitsPerWork visits to a unit
    };
    // What stopped the page first.
    enum class Stop { None, Work, ContentBytes, ImageBytes };
    // The kinds of work the page is charged, kept apart for the calibration
    // benchmark (workOf); the rest (content runs, shading pieces, visits,
    // annotations) are Other.
    enum class Kind {
        Operators, Pixels, Scan, Pieces, Text, Images, Functions, Output,
        Objects, Appearances, Procedures, Other, Count
    };

    // A budget for a page of devicePixels pixels (width times height in the
    // device's units) drawn at a resolution in pixels an inch (72: the
    // device's units are points).
    explicit PageWorkBudget(double devicePixels, double resolution = 72);

    // Spends work; false once the page's work is spent (this call included).
    bool spendWork(int64_t units) { return spendWork(Kind::Other, units); }
    bool spendWork(Kind kind, int64_t units) {
        // Saturates: a charge worked out from a saturated size never wraps.
        if (units > 0) {
            workDone_ = units < INT64_MAX - workDone_ ? workDone_ + units : INT64_MAX;
            int64_t& ofKind = workByKind_[int(kind)];
            ofKind = units < INT64_MAX - ofKind ? ofKind + units : INT64_MAX;
        }
        if (workDone_ <= kMaxWork) return true;
        noteStop(Stop::Work);
        return false;
    }
    // The work spent on one kind (a stop's giving up is none).
    int64_t workOf(Kind kind) const { return workByKind_[int(kind)]; }
    bool workSpent() const { return workDone_ > kMaxWork; }
    int64_t workDone() const { return workDone_; }
    int64_t workLeft() const { return workDone_ < kMaxWork ? kMaxWork - workDone_ : 0; }
    // What a pixel painted and a row crossing count for this page, against
    // what they count at the reference resolution (at most 1).
    double areaScale() const { return areaScale_; }
    double lengthScale() const { return lengthScale_; }

    // One operator with its operands, and the content bytes read since the
    // last one.
    bool spendOperator(int operands = 0) {
        const int64_t read = kMaxContentBytes - contentBytesLeft_ - contentBytesCharged_;
        const int64_t units = read / kContentBytesPerWork;
        contentBytesCharged_ += units * kContentBytesPerWork;
        const int64_t operators = unitsOf(1, kOperatorsPerWork, &operatorCarry_);
        const int64_t parsed = unitsOf(operands, kOperandsPerWork, &operandCarry_);
        return spendWork(Kind::Operators, (operators + parsed) * kOperatorWork + units);
    }
    // A save or restore of the graphics state, besides its operator.
    bool spendStateSave() {
        return spendWork(Kind::Operators,
                         unitsOf(kStateSaveOperators, kOperatorsPerWork, &operatorCarry_) * kOperatorWork);
    }
    // Device pixels painted, weighted (a plain opaque pixel 1).
    void spendPixels(int64_t pixels);
    // Device pixels about to be painted (or a bitmap of them about to be
    // made), weighted, when the page can afford them: else nothing is
    // spent, the rest of the page's work is given up and false is returned
    // (they are left out).
    bool spendAffordablePixels(int64_t pixels);
    bool affordsPixels(int64_t pixels) const { return pixelWorkOf(pixels) <= double(workLeft()); }
    // Device rows scanned and row crossings a scanner makes or walks, when
    // the page can afford them: else nothing is spent, the rest of the
    // page's work is given up and false is returned (the fill or clip is
    // left out).
    // rowWork is what each row costs (kSampleRowWork for the sample rows
    // of an anti-aliased fill).
    bool spendScan(int64_t rows, int64_t crossings, double crossingWork = kCrossingWork,
                   double rowWork = kRowWork);
    bool spendCrossings(int64_t crossings) { return spendScan(0, crossings); }
    // Rows a line one pixel wide steps through, at kRowWork times weight
    // each whatever the resolution: each row is a stretch of the bitmap's
    // memory of its own, which takes longer as a larger bitmap leaves the
    // caches, about as fast as the resolution grows. As spendScan when the
    // page cannot afford them.
    bool spendSteppedRows(int64_t rows, double weight);
    // Whether crossings are within the work left (nothing is spent): a
    // stroke's outline is built only when its centre line's are.
    bool affordsCrossings(int64_t crossings) const { return scanWorkOf(0, crossings) <= workLeft(); }
    // The pieces a path may still be flattened into: what the work left
    // pays for, at most kMaxPathPieces. A path that would make more is cut
    // there and left out.
    int64_t affordablePieces() const;
    // Pieces a path was flattened into; false (the work given up) when the
    // page cannot afford them.
    bool spendPieces(int64_t pieces);
    // Pieces about to be put in scan order (SpanScanner::segmentsToOrder),
    // when the page can afford them; else as spendScan.
    bool spendSortedPieces(int64_t pieces);
    // Gives up the rest of the page's work: something it asked for was
    // refused.
    void giveUp() {
        workDone_ = kMaxWork + 1 > workDone_ ? kMaxWork + 1 : workDone_;
        noteStop(Stop::Work);
    }
    // Glyphs shown with the bytes of their strings.
    bool spendText(int64_t glyphs, int64_t bytes) {
        return spendWork(Kind::Text, glyphs * kGlyphWork + bytes * kShownByteWork);
    }
    // count of what a loader is about to do (fonts, glyphs, functions):
    // charged when the page can afford it; else nothing is spent, the rest
    // of the page's work is given up and false is returned (the loader
    // does not do it). A null budget pays for anything.
    bool payForLoad(Load load, int64_t count);
    static bool payForLoad(PageWorkBudget* budget, Load load, int64_t count) {
        return !budget || budget->payForLoad(load, count);
    }
    // How many of a load the work left pays for (saturated).
    int64_t affordableLoads(Load load) const;
    // Evaluations of a function, each of the given steps.
    bool spendFunctionEvaluations(int64_t evaluations, int64_t steps);
    // Bytes a device wrote out.
    void spendOutputBytes(int64_t bytes);
    // Form fields or widgets visited.
    bool spendVisits(int64_t visits) { return spendWork(visits * kVisitWork); }
    // Charges entries of the page's annotation list: how many of them the
    // page can afford to read (all when it can, the work then spent).
    int64_t spendAnnotations(int64_t entries);
    // Objects parsed: parsedTotal is the document's running count of the
    // file bytes it has parsed into objects (CrossRefTable::bytesParsed);
    // what it grew by since the last call costs the page. The first call
    // only takes note of it.
    bool spendParsedObjects(int64_t parsedTotal);
    // A widget appearance about to be generated, which lays out that many
    // bytes of text: charged whole when the page can afford it; else nothing
    // is spent, the rest of the page's work is given up and false is
    // returned (the appearance is not generated).
    bool spendGeneratedAppearance(int64_t laidOutBytes);
    // Text laid out further in the appearance being generated (a line, a
    // comb's cell or a list's row about to be written counts for
    // kLaidOutLineBytes): charged when the page can afford it; else as
    // spendGeneratedAppearance.
    bool spendLaidOutBytes(int64_t bytes);
    // The set-up of a procedure the PostScript output writes.
    bool spendProcedureSetUp() { return spendWork(Kind::Procedures, kProcedureSetUpWork); }

    // Content bytes still allowed; the content tokenizers count them down.
    int64_t* contentBytesLeft() { return &contentBytesLeft_; }
    // Records that content stopped at the content-byte limit.
    void noteContentBytesStop() { noteStop(Stop::ContentBytes); }
    // The work of drawing an image whose data (or mask) `data` decodes to
    // `bytes` bytes in `rows` rows: kImageDrawWork, kImageStreamOpenWork
    // for a stream of the file (not one read in place from the content,
    // as an inline image is), and its bytes weighed by every decoder
    // between them and the file or the content (imageDecoderWeight), and
    // by the decryption of its stored bytes in an encrypted file
    // (imageDecryptionWeight).
    static int64_t imageWork(Stream* data, bool inContent, int64_t bytes, int64_t rows);
    // What a decoder adds to the weight of each byte it makes (above).
    static int64_t imageDecoderWeight(StreamCodecKind kind);
    // The weight of each stored byte decrypted by the cipher (above).
    static int64_t imageDecryptionWeight(CipherKind cipher);
    // Spends an image's decoded bytes and its work (imageWork of its data
    // and its mask) when both fit; false (spending nothing, and the page
    // drawn in part) when not.
    bool spendImage(int64_t bytes, int64_t work);

    int64_t pageImageBytesLimit() const { return kPageImageMultiple * imageBytesLimit_; }

    // Whether anything of the page was left out, and what first.
    bool stopped() const { return firstStop_ != Stop::None; }
    Stop firstStop() const { return firstStop_; }
    // True the first time only: the page's stop is reported once.
    bool takeStopReport() {
        const bool first = stopped() && !stopReported_;
        if (stopped()) stopReported_ = true;
        return first;
    }

private:
    void noteStop(Stop stop) {
        if (firstStop_ == Stop::None) firstStop_ = stop;
    }
    // Work for a count of items, to a unit per perWork items, with the
    // remainder carried in *carry.
    static int64_t unitsOf(int64_t count, int64_t perWork, int64_t* carry);
    double scanWorkOf(int64_t rows, int64_t crossings, double crossingWork = kCrossingWork,
                      double rowWork = kRowWork) const;
    double pixelWorkOf(int64_t pixels) const { return double(pixels > 0 ? pixels : 0) * kPixelWork * areaScale_; }
    // The work of one path's pieces.
    static double piecesWorkOf(int64_t pieces);
    // Spends a fraction of units, the rest carried to the next charge.
    bool spendFraction(Kind kind, double units);
    // Spends work when it fits in what is left; else spends nothing, gives
    // up the rest of the page's work and answers false.
    bool spendAffordable(Kind kind, int64_t work);
    // The kind of work a load is, and what count of it weighs.
    static Kind kindOf(Load load);
    static double loadWorkOf(Load load, int64_t count);

    int64_t workDone_ = 0;
    int64_t contentBytesLeft_ = kMaxContentBytes;
    int64_t contentBytesCharged_ = 0;
    // Operators run since the last one charged (fewer than kOperatorsPerWork).
    int64_t operatorCarry_ = 0;
    // Operands parsed since the last one charged (fewer than kOperandsPerWork).
    int64_t operandCarry_ = 0;
    double pagePixels_;
    // What a pixel and a crossing count for this page's size and resolution.
    double areaScale_ = 1, lengthScale_ = 1;
    double carry_ = 0;
    int64_t outputCarry_ = 0;
    int64_t parsedSeen_ = -1;
    int64_t laidOutCarry_ = 0;
    int64_t parsedCarry_ = 0;
    int64_t imageBytesLimit_;
    int64_t imageBytesUsed_ = 0;
    Stop firstStop_ = Stop::None;
    bool stopReported_ = false;
    int64_t workByKind_[int(Kind::Count)] = {};
};
