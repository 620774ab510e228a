/*
 * Keeps two blocks of PostScript as constant text and hands them out a line at a time through a
 * callback, so no filtered copy is ever built. One walker, forEachLine, serves both. For the
 * procedure set it turns the requested level into two required bits and each marker into a bit
 * mask, and passes a line on when the mask holds both bits; for the CMap text it passes every
 * line. The mask is local to a call, so one walk leaves nothing behind for the next. Markers also
 * stand inside procedure bodies, so a procedure reads as complete PostScript only after selection
 * for one level.
 */
#include "postscript/PostScriptProcSet.h"

#include <cstring>

namespace {

// Marker lines start with "~"; every character after it that is 1, 2, 3,
// n or s sets that flag; a marker clears all flags first. Before the first
// marker every flag is set.
const char kProcSetText[] = R"PS(/kest 75 dict def kest begin
% PDF special state
/pdfDictSize 15 def
~1sn
/pdfStates 64 array def
  0 1 63 {
    pdfStates exch pdfDictSize dict
    dup /pdfStateIdx 3 index put
    put
  } for
~123sn
/pdfSetup {
  /setpagedevice where {
    pop 2 dict begin
      /Policies 1 dict dup begin /PageSize 6 def end def
      { /Duplex true def } if
    currentdict end setpagedevice
  } {
    pop
  } ifelse
} def
/pdfSetupPaper {
  2 array astore
  /setpagedevice where {
    pop 2 dict begin
      /PageSize exch def
      /ImagingBBox null def
    currentdict end setpagedevice
  } {
    pop
  } ifelse
} def
~1sn
/pdfOpNames [
  /pdfFill /pdfStroke /pdfLastFill /pdfLastStroke
  /pdfTextMat /pdfFontSize /pdfCharSpacing /pdfTextRender
  /pdfTextRise /pdfWordSpacing /pdfHorizScaling /pdfTextClipPath
] def
~123sn
/pdfStartPage {
~1sn
  pdfStates 0 get begin
~23sn
  pdfDictSize dict begin
~23n
  /pdfFillCS [] def
  /pdfFillXform {} def
  /pdfStrokeCS [] def
  /pdfStrokeXform {} def
~1n
  /pdfFill 0 def
  /pdfStroke 0 def
~1s
  /pdfFill [0 0 0 1] def
  /pdfStroke [0 0 0 1] def
~23sn
  /pdfFill [0] def
  /pdfStroke [0] def
  /pdfFillOP false def
  /pdfStrokeOP false def
~123sn
  /pdfLastFill false def
  /pdfLastStroke false def
  /pdfTextMat [1 0 0 1 0 0] def
  /pdfFontSize 0 def
  /pdfCharSpacing 0 def
  /pdfTextRender 0 def
  /pdfTextRise 0 def
  /pdfWordSpacing 0 def
  /pdfHorizScaling 1 def
  /pdfTextClipPath [] def
} def
/pdfEndPage { end } def
~23s
% separation convention operators
/findcmykcustomcolor where {
  pop
} {
  /findcmykcustomcolor { 5 array astore } def
} ifelse
/setcustomcolor where {
  pop
} {
  /setcustomcolor {
    exch
    [ /Separation 2 index 4 get dup type /stringtype eq { cvn } if /DeviceCMYK
      [ 5 index 0 4 getinterval { 1 index mul exch } /forall cvx /pop cvx ] cvx
    ] setcolorspace
    pop setcolor
  } def
} ifelse
/customcolorimage where {
  pop
} {
  /customcolorimage {
    gsave
    [ /Separation 2 index 4 get dup type /stringtype eq { cvn } if /DeviceCMYK
      [ 5 index 0 4 getinterval { 1 index mul exch } /forall cvx /pop cvx ] cvx
    ] setcolorspace
    pop
    7 dict begin
      /ImageType 1 def
      /Decode [1 0] def
      /DataSource exch def
      /ImageMatrix exch def
      /BitsPerComponent exch def
      /Height exch def
      /Width exch def
    currentdict end
    image
    grestore
  } def
} ifelse
~123sn
% PDF color state
/pdfFillLast { /pdfLastFill true def /pdfLastStroke false def } def
/pdfStrokeLast { /pdfLastFill false def /pdfLastStroke true def } def
~1n
/g { dup /pdfFill exch def setgray pdfFillLast } def
/G { dup /pdfStroke exch def setgray pdfStrokeLast } def
/fCol {
  pdfLastFill not {
    pdfFill setgray pdfFillLast
  } if
} def
/sCol {
  pdfLastStroke not {
    pdfStroke setgray pdfStrokeLast
  } if
} def
~123s
/k { 4 array astore dup /pdfFill exch def aload pop setcmykcolor pdfFillLast } def
/K { 4 array astore dup /pdfStroke exch def aload pop setcmykcolor pdfStrokeLast } def
~1s
/fCol {
  pdfLastFill not {
    pdfFill aload pop setcmykcolor pdfFillLast
  } if
} def
/sCol {
  pdfLastStroke not {
    pdfStroke aload pop setcmykcolor pdfStrokeLast
  } if
} def
~23n
/pdfSetCS { dup length 0 eq { pop /DeviceGray } if setcolorspace } def
/cs { /pdfFillXform exch def dup /pdfFillCS exch def pdfSetCS } def
/CS { /pdfStrokeXform exch def dup /pdfStrokeCS exch def pdfSetCS } def
/sc {
  pdfLastStroke { pdfFillCS pdfSetCS } if
  dup /pdfFill exch def aload pop pdfFillXform setcolor pdfFillLast
} def
/SC {
  pdfLastFill { pdfStrokeCS pdfSetCS } if
  dup /pdfStroke exch def aload pop pdfStrokeXform setcolor pdfStrokeLast
} def
/fCol {
  pdfLastFill not {
    pdfFillCS pdfSetCS
    pdfFill aload pop pdfFillXform setcolor
    pdfFillOP setoverprint
    pdfFillLast
  } if
} def
/sCol {
  pdfLastStroke not {
    pdfStrokeCS pdfSetCS
    pdfStroke aload pop pdfStrokeXform setcolor
    pdfStrokeOP setoverprint
    pdfStrokeLast
  } if
} def
~23s
/pdfSetSepColor {
  dup length 4 eq {
    aload pop setcmykcolor
  } {
    dup length 6 eq {
      aload pop findcmykcustomcolor exch setcustomcolor
    } {
      aload pop setgray
    } ifelse
  } ifelse
} def
/ck { 6 array astore dup /pdfFill exch def pdfSetSepColor pdfFillLast } def
/CK { 6 array astore dup /pdfStroke exch def pdfSetSepColor pdfStrokeLast } def
/fCol {
  pdfLastFill not {
    pdfFill pdfSetSepColor
    pdfFillOP setoverprint
    pdfFillLast
  } if
} def
/sCol {
  pdfLastStroke not {
    pdfStroke pdfSetSepColor
    pdfStrokeOP setoverprint
    pdfStrokeLast
  } if
} def
~23sn
/op { /pdfFillOP exch def pdfLastFill { pdfFillOP setoverprint } if } def
/OP { /pdfStrokeOP exch def pdfLastStroke { pdfStrokeOP setoverprint } if } def
~123sn
% build a font
/pdfMakeFont {
  4 3 roll findfont
  4 2 roll matrix scale makefont
  dup length dict begin
    { 1 index /FID ne { def } { pop pop } ifelse } forall
    /Encoding exch def
    currentdict
  end
  definefont pop
} def
/pdfMakeFont16 {
  exch findfont
  dup length 1 add dict begin
    { 1 index /FID ne { def } { pop pop } ifelse } forall
    /WMode exch def
    currentdict
  end
  definefont pop
} def
~3sn
/pdfMakeFont16L3 {
  1 index /CIDFont resourcestatus {
    pop pop 1 index /CIDFont findresource /CIDFontType known
  } {
    false
  } ifelse
  {
    0 eq { /Identity-H } { /Identity-V } ifelse
    exch 1 array astore composefont pop
  } {
    pdfMakeFont16
  } ifelse
} def
~123sn
% graphics state operators
~1sn
/q {
  gsave
  pdfOpNames length 1 sub -1 0 { pdfOpNames exch get load } for
  pdfStates pdfStateIdx 1 add get begin
  pdfOpNames { exch def } forall
} def
/Q { end grestore } def
~23sn
/q { gsave pdfDictSize dict begin } def
/Q {
  end grestore
  /pdfLastFill where {
    pop
    pdfLastFill {
      pdfFillOP
    } {
      pdfStrokeOP
    } ifelse
    setoverprint
  } if
} def
~123sn
/cm { concat } def
/d { setdash } def
/i { setflat } def
/j { setlinejoin } def
/J { setlinecap } def
/M { setmiterlimit } def
/w { setlinewidth } def
% path segment operators
/m { moveto } def
/l { lineto } def
/c { curveto } def
/re {
  4 2 roll moveto 1 index 0 rlineto 0 exch rlineto
  neg 0 rlineto closepath
} def
/h { closepath } def
% path painting operators
/S { sCol stroke } def
/Sf { fCol stroke } def
/f { fCol fill } def
/f* { fCol eofill } def
% clipping operators
/W { clip newpath } def
/W* { eoclip newpath } def
/Ws { strokepath clip newpath } def
% text state operators
/Tc { /pdfCharSpacing exch def } def
/Tf {
  dup /pdfFontSize exch def
  dup pdfHorizScaling mul exch matrix scale
  pdfTextMat matrix copy dup 4 0 put dup 5 0 put matrix concatmatrix
  exch findfont exch makefont setfont
} def
/Tr { /pdfTextRender exch def } def
/Ts { /pdfTextRise exch def } def
/Tw { /pdfWordSpacing exch def } def
/Tz { /pdfHorizScaling exch def } def
% text positioning operators
/Td { pdfTextMat transform moveto } def
/Tm { /pdfTextMat exch def } def
% text string operators
/pdfDxDy {
  dup length array exch
  0 2 2 index length 2 sub {
    2 copy get
    3 copy pop 1 add get
    pdfTextMat dtransform
    4 index 3 index 1 add 3 -1 roll put
    3 index 2 index 3 -1 roll put
    pop
  } for
  pop
} def
/pdfXYEach {
  8 dict begin
    /pdfP exch def /pdfA exch def /pdfS exch def
    /pdfN currentfont /FontType get 0 eq { 2 } { 1 } ifelse def
    /pdfK 0 def
    0 pdfN pdfS length pdfN sub {
      currentpoint 3 -1 roll pdfS exch pdfN getinterval pdfP
      pdfK 1 add pdfA length lt {
        pdfA pdfK 1 add get add exch pdfA pdfK get add exch moveto
      } {
        pop pop
      } ifelse
      /pdfK pdfK 2 add def
    } for
  end
} def
/pdfXYShow {
  /xyshow where {
    pop xyshow
  } {
    { show } pdfXYEach
  } ifelse
} def
/pdfXYPath { { false charpath } pdfXYEach } def
/xyshow2 { pdfDxDy pdfXYShow } def
/xycp { pdfDxDy pdfXYPath } def
/pdfAdvance { aload length 2 idiv { rmoveto } repeat } def
/Tj {
  fCol
  0 pdfTextRise pdfTextMat dtransform rmoveto
  pdfDxDy
  currentpoint 4 2 roll
  % a Type 3 glyph paints itself as its procedure says, once, in every
  % visible mode: its outline is not stroked again
  currentfont /FontType get 3 eq {
    pdfTextRender 3 and 3 ne {
      2 copy pdfXYShow
    } if
  } {
    pdfTextRender 1 and 0 eq {
      2 copy pdfXYShow
    } if
    pdfTextRender 3 and dup 1 eq exch 2 eq or {
      gsave
        3 index 3 index moveto
        sCol
        2 copy pdfXYPath stroke
      grestore
    } if
  } ifelse
  pdfTextRender 4 and 0 ne {
    [ 4 index 4 index /moveto cvx currentfont /setfont cvx
      7 index 7 index /pdfXYPath cvx ]
    [ /pdfTextClipPath load aload pop counttomark 1 add index aload pop ] cvx
    /pdfTextClipPath exch def
    pop
  } if
  4 2 roll moveto exch pop pdfAdvance
  0 pdfTextRise neg pdfTextMat dtransform rmoveto
} def
/TJm {
  -0.001 mul pdfFontSize mul pdfHorizScaling mul 0
  pdfTextMat dtransform rmoveto
} def
/TJmV { -0.001 mul pdfFontSize mul 0 exch pdfTextMat dtransform rmoveto } def
/Tclip {
  currentfont newpath /pdfTextClipPath load cvx exec clip newpath setfont
  /pdfTextClipPath [] def
} def
~123sn
/pdfImStr {
  2 copy exch length lt {
    2 copy get exch 1 add exch
  } {
    ()
  } ifelse
} def
~1ns
% Level 1 image operators
/pdfHexProc { [ /currentfile cvx 3 -1 roll /readhexstring cvx /pop cvx ] cvx } def
~1n
/pdfIm1 { 3 index string pdfHexProc image } def
~1s
/pdfIm1Sep {
  3 index string pdfHexProc 4 index string pdfHexProc
  5 index string pdfHexProc 6 index string pdfHexProc
  true 4 colorimage
} def
~1ns
/pdfImM1 { fCol 3 index 7 add 8 idiv string pdfHexProc imagemask } def
/pdfImM1a { fCol 6 2 roll { pdfImStr } imagemask pop pop } def
~23sn
% Level 2/3 image operators
/pdfImBuf 100 string def
/skipEOD {
  { currentfile pdfImBuf readline
    not { pop exit } if
    (%-EOD-) eq { exit } if } loop
} def
/pdfIm { image skipEOD } def
~3sn
/pdfMask {
  /ReusableStreamDecode filter
  skipEOD
  /maskStream exch def
} def
/pdfMaskEnd { maskStream closefile } def
/pdfMaskInit {
  /maskArray exch def
  /maskIdx 0 def
} def
/pdfMaskSrc {
  maskIdx maskArray length lt {
    maskArray maskIdx get
    /maskIdx maskIdx 1 add def
  } {
    ()
  } ifelse
} def
~23sn
/pdfImM { fCol imagemask skipEOD } def
~23s
/pdfImSepDict 8 dict def
/pdfImSepRow {
  pdfImSepDict begin
    pdfSrc type /filetype eq { pdfSrc pdfSepBuf readstring pop } { pdfSrc exec } ifelse
    dup length 1 sub 0 1 3 -1 roll {
      1 index exch 2 copy get
      pdfSepScale mul pdfSepBase add 255 exch sub round cvi
      dup 0 lt { pop 0 } if dup 255 gt { pop 255 } if
      put
    } for
  end
} def
/pdfImSep {
  findcmykcustomcolor exch
  pdfImSepDict begin
    dup /DataSource get /pdfSrc exch def
    dup /Decode known { dup /Decode get } { [0 1] } ifelse
    dup 0 get 255 mul /pdfSepBase exch def
    dup 1 get exch 0 get sub /pdfSepScale exch def
    dup /Width get /pdfSepBuf exch string def
  end
  dup /Width get exch dup /Height get exch
  dup /BitsPerComponent get exch /ImageMatrix get
  { pdfImSepRow }
  6 -1 roll customcolorimage
  skipEOD
} def
~23sn
/pr { 3 copy putinterval pop 4 add } def
/pdfImClip {
  gsave
  0 1 4 index length 1 sub {
    dup 2 mod 0 eq { 2 index } { 1 index } ifelse
    4 index 2 index get exch div
    4 index 3 1 roll put
  } for
  pop pop rectclip
} def
/pdfImClipEnd { grestore } def
% shading operators
/colordelta {
  false 0 1 4 index length 1 sub {
    dup 4 index exch get exch 3 index exch get sub abs 0.004 gt or
  } for
  3 1 roll pop pop
} def
/funcCol { func n array astore } def
/funcSH {
  dup 0 eq {
    true
  } {
    dup 6 ge {
      false
    } {
      4 index 4 index funcCol
      3 index 5 index funcCol 1 index colordelta
      6 index 4 index funcCol 2 index colordelta or
      4 index 4 index funcCol 2 index colordelta or
      exch pop
    } ifelse
  } ifelse
  {
    1 add
    4 index 3 index add 0.5 mul
    4 index 3 index add 0.5 mul
    6 index 6 index 3 index 3 index 6 index funcSH
    1 index 6 index 6 index 3 index 6 index funcSH
    6 index 1 index 3 index 6 index 6 index funcSH
    1 index 1 index 6 index 6 index 6 index funcSH
    7 { pop } repeat
  } {
    pop
    3 index 2 index add 0.5 mul 3 index 2 index add 0.5 mul funcCol
~23n
    sc
~23s
    aload pop k
~23sn
    gsave
      mat concat
      3 index 3 index moveto 1 index 3 index lineto
      1 index 1 index lineto 3 index 1 index lineto closepath
      fill
    grestore
    pop pop pop pop
  } ifelse
} def
/axialCol {
  dup 0 lt {
    pop t0
  } {
    dup 1 gt {
      pop t1
    } {
      dt mul t0 add
    } ifelse
  } ifelse
  func n array astore
} def
/axialX { exch dup dx mul x0 add exch dy mul y0 add 3 -1 roll exch sub dy mul dx div sub } def
/axialY { exch dup dy mul y0 add exch dx mul x0 add 3 -1 roll exch sub dx mul dy div sub } def
/axialSH {
  dup 2 lt {
    true
  } {
    dup 8 ge {
      false
    } {
      2 index axialCol 2 index axialCol colordelta
    } ifelse
  } ifelse
  {
    1 add
    2 index 2 index add 0.5 mul
    3 index 1 index 3 index axialSH
    dup 3 index 3 index axialSH
    pop pop pop pop
  } {
    pop
    /pdfSb exch def /pdfSa exch def
    pdfSa pdfSb add 0.5 mul axialCol
~23n
    sc
~23s
    aload pop k
~23sn
    newpath
    dx 0 eq dy 0 eq and {
      xMin yMin moveto xMax yMin lineto xMax yMax lineto xMin yMax lineto
    } {
      dx abs dy abs gt {
        pdfSa yMin axialX yMin moveto pdfSa yMax axialX yMax lineto
        pdfSb yMax axialX yMax lineto pdfSb yMin axialX yMin lineto
      } {
        xMin pdfSa xMin axialY moveto xMax pdfSa xMax axialY lineto
        xMax pdfSb xMax axialY lineto xMin pdfSb xMin axialY lineto
      } ifelse
    } ifelse
    closepath fill
  } ifelse
} def
/radialCol {
  dup t0 lt {
    pop t0
  } {
    dup t1 gt {
      pop t1
    } if
  } ifelse
  func n array astore
} def
/pdfCirc {
  dup dx mul x0 add exch dup dy mul y0 add exch dr mul r0 add
  dup 0 lt { pop 0 } if
} def
/pdfCircPath { pdfCirc 2 index 1 index add 2 index moveto 0 360 arc closepath } def
/radialSH {
  dup 0 eq {
    true
  } {
    dup 8 ge {
      false
    } {
      2 index dt mul t0 add radialCol
      2 index dt mul t0 add radialCol
      colordelta
    } ifelse
  } ifelse
  {
    1 add
    2 index 2 index add 0.5 mul
    3 index 1 index 3 index radialSH
    dup 3 index 3 index radialSH
    pop pop pop pop
  } {
    pop
    /pdfSb exch def /pdfSa exch def
    pdfSa pdfSb add 0.5 mul dt mul t0 add radialCol
~23n
    sc
~23s
    aload pop k
~23sn
    newpath
    encl {
      pdfSa pdfCircPath pdfSb pdfCircPath eofill
    } {
      pdfSa pdfCirc a1 a2 arc pdfSb pdfCirc a2 a1 arcn closepath fill
    } ifelse
  } ifelse
} def
~123sn
end
)PS";

// Both CMaps map a two-byte code to the CID of the same value: <0041> gives CID 65. They differ in
// name and in /WMode 1, which makes Identity-V vertical; without that entry the mode is 0,
// horizontal. pdfMakeFont16L3 picks between the two names by its writing mode argument and passes
// the name to composefont, so the names here and there must agree. Each "10 dict begin" is closed
// by the "end" after its defineresource, and the last "end" closes the CIDInit dictionary opened
// on the first line; dropping one would leave the dictionary stack unbalanced.
const char kIdentityCMapText[] = R"PS(/CIDInit /ProcSet findresource begin
10 dict begin
  begincmap
  /CMapType 1 def
  /CMapName /Identity-H def
  /CIDSystemInfo 3 dict dup begin
    /Registry (Adobe) def
    /Ordering (Identity) def
    /Supplement 0 def
  end def
  1 begincodespacerange
    <0000> <ffff>
  endcodespacerange
  0 usefont
  1 begincidrange
    <0000> <ffff> 0
  endcidrange
  endcmap
  currentdict CMapName exch /CMap defineresource pop
end
10 dict begin
  begincmap
  /CMapType 1 def
  /CMapName /Identity-V def
  /CIDSystemInfo 3 dict dup begin
    /Registry (Adobe) def
    /Ordering (Identity) def
    /Supplement 0 def
  end def
  /WMode 1 def
  1 begincodespacerange
    <0000> <ffff>
  endcodespacerange
  0 usefont
  1 begincidrange
    <0000> <ffff> 0
  endcidrange
  endcmap
  currentdict CMapName exch /CMap defineresource pop
end
end
)PS";

// One bit for each character a marker can carry, so that a marker's whole set fits in one mask and
// a line can belong to several levels at once. The first three bits stand for the language level,
// the last two for the colour variant.
enum : unsigned {
    kFlag1 = 1,
    kFlag2 = 2,
    // Worth 4 rather than 3, because 3 is kFlag1 | kFlag2 and lines marked for levels 1 and 2
    // would then pass as level 3.
    kFlag3 = 4,
    kFlagN = 8,
    kFlagS = 16,
    // The sum of the bits above: 1 + 2 + 4 + 8 + 16 = 31. A new flag has to be added here too;
    // otherwise a level that requires it would lose the lines ahead of the first marker, among
    // them the one that creates the kest dictionary and begins it.
    kAllFlags = 31,
};

// Gives a level as exactly two bits, one for the language level and one for the colour variant.
// Both must be present in a marker's mask for its lines to be chosen, so a marker without a digit,
// or with neither n nor s, selects nothing for any level.
unsigned requiredFlags(PostScriptLevel level) {
    switch (level) {
    // 1 | 8 = 9. This variant alone gets g and G, and its fCol and sCol set plain gray. Like
    // Level1Sep it takes its q dictionaries from the 64 built while the set loads; the page uses
    // entry 0, which leaves room for 63 nested q.
    case PostScriptLevel::Level1: return kFlag1 | kFlagN;
    // 1 | 16 = 17. Colours are four-element CMYK arrays here, and pdfIm1Sep reads each image row
    // as four separate strings, one for each ink.
    case PostScriptLevel::Level1Sep: return kFlag1 | kFlagS;
    // 2 | 8 = 10. The n lines of levels 2 and 3 keep a colour space beside each colour; pdfSetCS
    // reads the empty array set at page start as DeviceGray.
    case PostScriptLevel::Level2: return kFlag2 | kFlagN;
    // 2 | 16 = 18. In the s lines of levels 2 and 3, pdfSetSepColor tells colours apart by array
    // length: 4 is CMYK, 6 is CMYK with a name and tint, and any other length, such as the initial
    // [0], is gray.
    case PostScriptLevel::Level2Sep: return kFlag2 | kFlagS;
    // 4 | 8 = 12. Level 3 shares most of its text with level 2 through "~23" markers and adds the
    // pdfMask procedures and pdfMakeFont16L3, which falls back on pdfMakeFont16 when the font is
    // not a CIDFont resource.
    case PostScriptLevel::Level3: return kFlag3 | kFlagN;
    case PostScriptLevel::Level3Sep: return kFlag3 | kFlagS;
    }
    // A value that matches no case is given the level 2 text without separation, so the caller
    // still receives a complete set.
    return kFlag2 | kFlagN;
}

// Reads a marker's characters after the "~" into a mask. Order and repeats make no difference:
// "~1ns" and "~1sn" both give 1 | 8 | 16 = 25. A bare "~" gives 0, which holds back every line
// until the next marker. The length bounds the loop because the line is not null-terminated; the
// next line follows it directly.
unsigned markerFlags(const char* line, int length) {
    unsigned flags = 0;
    for (int i = 1; i < length; ++i) {
        switch (line[i]) {
        case '1': flags |= kFlag1; break;
        case '2': flags |= kFlag2; break;
        case '3': flags |= kFlag3; break;
        case 'n': flags |= kFlagN; break;
        case 's': flags |= kFlagS; break;
        // Other characters are skipped, but a word after the flags would still count letter by
        // letter: "~1 plain" would set n as well.
        default: break;
        }
    }
    return flags;
}

// Walks the text once from start to end. With select false, markers have no meaning and every line
// is passed on, even one that starts with "~". emit receives a pointer into the constant text, so
// the pointer stays valid after the call, but only the length tells where the line ends. The
// newline is not counted, so a receiver that writes a file has to add its own. context is handed
// through untouched.
void forEachLine(const char* text, PostScriptLevel level, bool select,
                 void (*emit)(const char* line, int length, void* context), void* context) {
    const unsigned required = requiredFlags(level);
    unsigned flags = kAllFlags;
    const char* p = text;
    // Both texts end in a newline, which leaves p on the terminator after the last line, so no
    // extra empty line is emitted. An empty text emits nothing.
    while (*p) {
        const char* end = std::strchr(p, '\n');
        // A last line without a newline still counts, up to the terminator.
        const int length = end ? static_cast<int>(end - p) : static_cast<int>(std::strlen(p));
        // Only a "~" in the first column makes a marker, so PostScript lines of the set must not
        // begin with one. An empty line is ordinary text and is emitted with length 0 when its
        // flags match.
        if (select && length > 0 && p[0] == '~') {
            // Replaces the mask instead of adding to it, which lets neighbouring markers offer
            // alternatives. In pdfStartPage, "~1sn" followed by "~23sn" gives level 1 the prepared
            // dictionary and levels 2 and 3 a new one.
            flags = markerFlags(p, length);
        } else if (!select || (flags & required) == required) {
            // Reached only when both required bits are set; one alone is not enough. For Level2Sep
            // (18), "~23s" gives 22, and 22 & 18 = 18, so its lines pass; "~23n" gives 14, and 14
            // & 18 = 2, so they are held back.
            emit(p, length, context);
        }
        // Must come before the step below, which would otherwise advance from a null pointer.
        if (!end) break;
        p = end + 1;
    }
}

}  // namespace

// Some names, such as fCol and sCol, are defined several times under different markers, and each
// level must receive exactly one definition. An edit between markers has to leave braces and
// begin/end pairs balanced for all six levels: funcSH, for instance, swaps a single line, "sc" or
// "aload pop k", in the middle of its body. Order matters where code runs while the set loads:
// pdfDictSize has to precede the level 1 loop that fills pdfStates.
void forEachProcSetLine(PostScriptLevel level,
                        void (*emit)(const char* line, int length, void* context), void* context) {
    forEachLine(kProcSetText, level, true, emit, context);
}

void forEachIdentityCMapLine(void (*emit)(const char* line, int length, void* context),
                             void* context) {
    // The level has no effect here, since with select false the flags are not consulted; the
    // caller decides whether these resources are wanted.
    forEachLine(kIdentityCMapText, PostScriptLevel::Level3, false, emit, context);
}
