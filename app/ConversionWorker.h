// ConversionWorker: runs a batch conversion of the file list on a thread of
// its own. The Convert button calls onConvert: during a run it asks the run
// to stop (seen at the next page or file); otherwise the panel checks the
// list and asks whether to continue an interrupted run, the values the run
// needs are taken from the panel (output type and place, destination
// folder, list password, the settings records) and the worker thread
// starts. The thread hands every row to the run loop of the output type
// (images, PostScript, EPS, or the HTML and text modules of HtmlTextConversion),
// then writes the run log, carries out the after-conversion action unless
// the run was stopped, and gives the controls back (FileListPanel::finishRun).
//
// Every row a loop takes ends with a final status: "Completed" only when
// every page or file was written; "Failed" when the file does not open, no
// page is selected, any page or file could not be written, or no free
// output name is left; "Aborted" on Stop; "Path too long" past 250
// characters (image run). A page that needed more work to draw than a page
// may take is written as far as it was drawn: its row still completes, and
// its note and the log's "[Reason]" line name the page. So does a page
// without area in image output (and the raster PostScript kinds), which is
// left out, as no image can be drawn of it: the other pages are written (a
// multi-page TIFF holds them), and a row none of whose pages has anything
// to draw fails for that reason.
//
// Threads: onConvert, join and the destructor run on the user-interface
// thread. The worker reaches the window only through FileListView (whose
// implementation carries each call to the user-interface thread) and shares
// only atomics with it. A PostScript file's progress poller runs on a
// thread of its own for the length of one conversion call and is joined
// before the row's final status is written. Destroy the worker only when
// no run is on (the window refuses to close during a run).
#pragma once

#include "FileListPanel.h"
#include "OutputNames.h"
#include "PostScriptKind.h"
#include "ProgressPoller.h"
#include "RasterEngineCalls.h"
#include "Settings.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class OutputFile;
class PowerActions;
struct PostScriptRequest;

// The request type (1..8) of a vector kind, or the format index (26, 28,
// 30, 27; format code = index + 1) of a raster kind; 3 for other values.
int postScriptKindCode(PostScriptKind kind);

// The format code (ImageFormat) of the image settings' type (the index of
// the format list).
inline int imageFormatCode(const ImageSettings& settings) { return settings.type + 1; }

// The pages of a row's PostScript or text run from the page count stored
// when the file was added and the settings' range.
struct PageSpan {
    int first = 1;
    int last = 0;
    int count = 0;
};
PageSpan postScriptPageSpan(int storedPages, int pageRange, int pageFirst, int pageEnd);
// True for a chosen range whose first page lies after its last: it names no
// page, and the row fails.
bool isInvertedRange(int pageRange, int pageFirst, int pageEnd);

// The pages an image run converts, in output order: selPages 0 every page,
// 1 even, 2 odd, 3 the first, 4 the last, 5 the custom list (duplicates
// kept; a list that does not parse gives none).
std::vector<int> imagePageList(int selPages, const std::string& custom, int pageCount);

// The bits per pixel and greyscale choice of the image dialog's colour text.
struct ColorChoice {
    int bitsPerPixel = 24;
    bool grayscale = false;
};
ColorChoice colorChoiceFrom(const std::string& scolor);

// Output paths longer than this are refused with "Path too long".
constexpr size_t kMaxOutputPathLength = 250;

class ConversionWorker {
public:
    // exitProgram ends the process for the after-conversion action "Exit
    // Program"; the program passes a function that calls std::_Exit(0).
    ConversionWorker(FileListPanel& panel, PowerActions& power, std::function<void()> exitProgram,
                     RasterEngineCalls& raster = rasterEngineCalls());
    ~ConversionWorker();
    ConversionWorker(const ConversionWorker&) = delete;
    ConversionWorker& operator=(const ConversionWorker&) = delete;

    // The Convert button (user-interface thread): Stop during a run, else
    // FileListPanel::onConvert with start(). True when a run was started.
    bool onConvert();
    // Takes the run's values from the panel and starts the run's thread;
    // the worker function FileListPanel::onConvert calls once it has
    // marked the run as on (user-interface thread).
    void start();
    // Waits until the run's thread has ended (tests, shutting down).
    void join();
    // True from the start of a run until its thread has done everything,
    // the controls given back included.
    bool busy() const { return busy_; }

    // The waits of a run: 100 ms between polls of a page counter, 500 ms
    // after each whole-document PostScript call. Tests shorten them.
    void setSleep(std::function<void(int milliseconds)> sleep) { sleep_ = std::move(sleep); }

    // --- The parts of a run (worker thread) ---------------------------------
    // The whole run: the loop of the output type, then FileListPanel::finishRun.
    void run();
    void convertToImages();
    void convertToPs();
    void convertToEps();
    // The PostScript loop of a kind with its settings; existingKind picks
    // the save dialog's filter.
    void convertPostScript(PostScriptKind kind, const PostScriptSettings& settings,
                           OutputNameKind existingKind);
    void convertListToHtml();
    void convertListToText();
    void convertRowsWithModule(const std::function<int(int)>& convert);

    // The values taken when Convert was pressed.
    struct RunValues {
        int outputType = 0;
        int outputMode = 0;
        std::string destinationFolder;  // with its trailing '/'
        std::string listPassword;
        ImageSettings image;
        PostScriptSettings ps;
        PostScriptSettings eps;
        HtmlSettings html;
        TextSettings text;
        // The numbers of the run's settings section read as their defaults
        // because they were out of range, for the run log ("[Setting]").
        std::vector<std::string> settingNotes;
    };
    // Takes the run's values from the panel (user-interface thread).
    void captureRunValues();

private:
    int openWithPasswords(const std::string& path);
    // Fail a row with the reason of an open code, a render code, a
    // PostScript result, or an unknown page count (FileListPanel::failRow).
    int failOpen(int row, int openCode);
    int failPage(int row, int renderCode);
    int failPostScript(int row, int result);
    int failUnknownPages(int row);
    // Notes the page just written through handle when the raster interface
    // drew it in part (FileListPanel::noteDrawnInPart).
    void noteDrawnInPart(int row, int handle, int page);
    // True, and the page noted as left out (FileListPanel::notePageLeftOut),
    // when the raster interface answered that it has no area to draw: the
    // image and raster loops leave it out and go on with the others.
    bool leftOutPage(int row, int rendered, int page);

    // The name (no folder, no extension) under which a file of the image
    // and raster loops is written into folder with extension, by the
    // existing-file policy; nothing when no free name is left.
    std::optional<std::string> resolveNameIn(const std::string& folder, const std::string& name,
                                             const std::string& extension, OutputNameKind kind);
    void applyImageOptions(int handle);
    void applyRasterPaper(int handle, const PostScriptSettings& settings);
    void applyPostScriptOptions(PostScriptRequest* request, const PostScriptSettings& settings);
    int convertImageRow(int row);
    int convertWholeDocument(int row, PostScriptKind kind, const PostScriptSettings& settings,
                             OutputNameKind existingKind);
    int convertPerPage(int row, PostScriptKind kind, const PostScriptSettings& settings,
                       OutputNameKind existingKind);
    int convertRaster(int row, PostScriptKind kind, const PostScriptSettings& settings,
                      OutputNameKind existingKind);
    // Runs one row of a loop, turning an allocation failure into "Failed";
    // a source file that is gone fails the row for that reason.
    void runRow(int row, const std::function<int(int)>& convert);
    // Takes every row and fails it: a run whose output type or kind is none
    // of the list's still ends each row with a status.
    void failEveryRow();
    // Fails the row for a raster interface code that ends it (a full disk,
    // a folder that may not be written, a source that changed); nothing
    // for other codes.
    std::optional<int> failRowFor(int row, int rasterCode);
    int abortRow(int row);
    // Makes an output folder again should it have gone during the run;
    // fails the row (a plain file in its place, a folder above that may not
    // be written) when it cannot be made, else nothing.
    std::optional<int> failUnlessFolder(int row, const std::string& folder);
    // An output file put in place for the row: removed again should the row
    // be aborted, and never replaced by a later output of the run.
    void wroteOutput(const std::string& path);
    // Puts a PostScript file the front end wrote in place when result is
    // kPostScriptOk (Completed), else removes it and fails the row (with
    // the reason of a write that failed with writeError).
    int finishPostScriptFile(int row, OutputFile& file, int result, int writeError);
    std::string outputFolderOf(const std::string& path) const;
    void pause(int milliseconds);

    FileListPanel& panel_;
    PowerActions& power_;
    std::function<void()> exitProgram_;
    RasterEngineCalls& raster_;
    std::function<void(int)> sleep_;
    RunValues values_;
    // The files written for the row being converted (worker thread); an
    // aborted row keeps them in FileRecord::abortedOutputs.
    std::vector<std::string> rowOutputs_;
    ProgressPollState psProgress_;
    std::atomic<bool> busy_{false};
    std::thread thread_;
};
