// ImageSettingsRules: the image settings dialog without its window. It holds
// what the controls hold (choices, texts, checks, slider positions) and
// which controls are shown and enabled, applies the dialog's rules when the
// user changes a choice, and turns OK into the [Image] entries to write.
// The window shows this state and reports each change back.
//
// Rules: the type decides the colour entries and which compression
// controls, sliders and the multi-page check are shown; the colour decides
// which compression radios are enabled and the default compression; Rename
// enables the pattern and counter; multi-page TIFF shows Rename clear and
// locks it, keeping the choice for the other types.
// While the dialog opens, the stored colour and compression are kept; later
// every change of type resets the colour, and every change of type or
// colour sets that row's default compression.
#pragma once

#include "DialogRules.h"
#include "Settings.h"

#include <string>
#include <vector>

class ImageSettingsRules {
public:
    // Control ids.
    enum Id : int {
        RangeEdit = 1081,
        CustomSize = 1073,
        SizeList = 1138,
        Width = 1074,
        Height = 1075,
        Rotate = 1076,
        XDpi = 1078,
        YDpi = 1079,
        TypeList = 1077,
        ColorsLabel = 1095,
        ColorsList = 1082,
        CompressionLabel = 1094,
        QualityLabel = 1123,
        QualitySlider = 1083,
        QualityPercent = 1092,
        TifSlider = 1084,
        TifPercent = 1093,
        MultiPage = 1080,
        Cmyk = 1136,
        Rename = 1111,
        Pattern = 1112,
        Counter = 1114,
        CounterSpin = 1115,  // the up-down control of Counter
    };
    // Page Range radios by page selection (0 All Pages .. 5 Range).
    static const int kPageSelectionIds[6];
    // Compression radios by compression index (0 None .. 7 Zip).
    static const int kCompressionIds[8];
    static const char* const kCompressionNames[8];
    static const char* const kPageSelections[6];
    static const char* const kTypeNames[52];
    static const char* const kSizeNames[13];
    static constexpr int kCustomSizeIndex = 12;  // "Custom": width and height typed in
    static const char* const kRotations[4];

    enum Type : int {
        BMP, GIF, JPG, PNG, ICO, TIF, TGA, PCX, WBMP, WMF, JP2, JPC, PGX, PNM, RAS, JBG, MNG, SKA,
        DCX, EMF, PSD, FITS, XPM, XBM, VIFF, PCL, PS, EPS, PS2, EPS2, PS3, EPS3, PDB, ART, JNG,
        PALM, SGI, VICA, SUN, PTIF, PPM, PGM, PBM, PAM, PICT, PCD, EPSF, MAT, FAX, DPX, DIB, AVS
    };

    ImageSettingsRules();

    // The dialog opens on a copy of the panel's block.
    void open(const ImageSettings& settings);

    // --- What the controls hold --------------------------------------------
    int pageSelection = 0;
    std::string rangeText;
    bool customSize = false;
    int sizeIndex = -1;      // in kSizeNames; -1 no choice
    std::string widthText, heightText;
    int rotateIndex = -1;    // in kRotations
    int xdpiIndex = -1, ydpiIndex = -1;  // in DialogLists::kResolutions
    int type = 0;
    std::vector<int> colourEntries;  // the Colors list: indices in kColours
    int colour = 0;          // position in colourEntries (RasterColor order when all six are listed)
    int compression = 2;
    bool multiPage = false;
    // The user's Rename choice. While the check is disabled (a multi-page
    // TIFF) it shows clear and the choice is kept: switching to a type
    // that names its pages brings it back, and OK writes it as stored.
    bool rename = false;
    bool cmyk = false;
    std::string pattern;
    std::string counterText;
    int jpgPos = 0, tifPos = 0;

    const DialogControls& controls() const { return controls_; }
    // What the Rename check shows: the choice, while the check is enabled.
    bool renameShown() const { return rename && controls_.enabled(Rename); }
    std::string colourText() const;

    // --- The user's changes (each applies its rule) --------------------------
    void choosePageSelection(int selection);
    void setCustomSize(bool on);
    void chooseSize(int index);
    void chooseType(int index);
    void chooseColour(int position);
    void chooseCompression(int index);
    void setMultiPage(bool on);
    void setRename(bool on);
    void setCmyk(bool on);

    // A key pressed in the range edit: kept only for digits, ',' and '-'
    // (main keys or keypad, given here as those characters), Backspace
    // ('\b') and Delete (0x7f), and never with Shift held.
    static bool rangeKeyAllowed(int key, bool shift);

    // OK with what the controls hold now.
    DialogOutcome ok() const;

    // The percentage text of a slider position.
    static std::string percentText(int position);

private:
    void applyRenameRule();
    void applyPageSelectionRule();
    void applySizeRule();
    void applyTypeRule();
    void applyColourRule();
    void applyJpegRule();
    void applyCmykRule();
    void applyMultiPageRule();
    void showCompressions(std::initializer_list<int> indices);
    void enableCompressions(std::initializer_list<int> indices, bool enable);
    int globalColour() const;

    ImageSettings block_;
    int storedColour_ = 0, storedCompression_ = 0;
    bool opening_ = false;
    DialogControls controls_;
};
