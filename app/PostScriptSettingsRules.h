// PostScriptSettingsRules: the PostScript and EPS settings dialog without
// its window (one dialog for [PS] and [EPS]). It holds what the controls
// hold and which are shown and enabled, applies the kind, paper, colour and
// JPEG rules, and turns OK into the section's entries to write.
//
// The raster kinds decide what is shown: Level 1 raster shows the colours;
// Level 2 and 3 raster also the compressions and the JPEG slider, whose
// radios the colour enables (JPEG for 24 bits and 256 grey, FAX for black
// and white). EPS never shows a compression. While the dialog opens the
// stored colour and compression are kept; later a change of colour or kind
// sets the default compression of the raster kinds (RLE for level 2, None
// for level 3).
#pragma once

#include "DialogRules.h"
#include "Settings.h"

#include <string>

class PostScriptSettingsRules {
public:
    enum Id : int {
        PsKindList = 1133,
        EpsKindList = 1153,
        ColorsLabel = 1023,
        ColorsList = 1082,
        CompressionLabel = 1024,
        Slider = 1083,
        AllPages = 1071,
        Custom = 1072,
        From = 1137,
        To = 1138,
        PaperList = 1136,
        Width = 1074,
        Height = 1075,
        Expand = 1139,
        Shrink = 1141,
        Center = 1142,
        Duplex = 1143,
        XDpi = 1078,
        YDpi = 1079,
    };
    // Compression radios by compression index (0 None .. 7 ZIP).
    static const int kCompressionIds[8];
    static const char* const kCompressionNames[8];
    static const char* const kPsKinds[10];
    static const char* const kEpsKinds[2];
    static const char* const kPapers[14];

    PostScriptSettingsRules();

    // eps: the dialog edits [EPS], else [PS].
    void open(const PostScriptSettings& settings, bool eps);

    // --- What the controls hold ----------------------------------------------
    int range = 0;  // 0 All Pages, 1 Custom
    std::string fromText, toText;
    int paper = 4;
    std::string widthText, heightText;
    bool expand = false, duplex = false, shrink = true, center = true;
    int colour = -1;
    int compression = -1;
    int psKind = -1, epsKind = -1;
    int xdpiIndex = -1, ydpiIndex = -1;
    int jpgPos = 0;

    bool eps() const { return eps_; }
    const std::string& section() const { return section_; }
    const DialogControls& controls() const { return controls_; }
    // "JPEG(%d%%)" with the slider's position.
    std::string jpegCaption() const;

    // --- The user's changes ---------------------------------------------------
    void chooseRange(int choice);
    void choosePaper(int index);
    void choosePsKind(int kind);
    void chooseEpsKind(int kind);
    void chooseColour(int index);
    void chooseCompression(int index);
    void moveSlider(int position) { jpgPos = position; }

    DialogOutcome ok() const;

private:
    void applyRangeRule();
    void applyPaperRule();
    void applyPsKindRule();
    void applyEpsKindRule();
    void applyColourRule();
    void applyJpegRule();

    PostScriptSettings block_;
    bool eps_ = false;
    std::string section_ = "PS";
    bool opening_ = false;
    DialogControls controls_;
};
