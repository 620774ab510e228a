// FileListControl: the file list of the file-list panel, a report list with
// multiple selection whose one chosen column, the progress column, is drawn
// by the control itself: a cell whose text begins with a number from 1 to
// 100 shows a bar filled to that percentage with "%d%%" centred over it;
// any other text is shown centred and unchanged, on the window colour (also
// in a selected row).
#pragma once

#include <wx/dataview.h>

#include <map>
#include <string>
#include <vector>

// What a progress cell shows for a text, in a cell from left to right
// (pixels; right exclusive).
struct ProgressCellContent {
    bool bar = false;     // frame and fill are drawn
    int fillLeft = 0;     // the fill spans fillLeft .. fillRight (exclusive)
    int fillRight = 0;
    std::string text;     // the text drawn centred
};
// The percentage is the text's leading decimal integer by atoi's rules
// (blanks, an optional sign, digits; none gives 0). From 1 to 100 the cell
// shows a bar from left + 1 to left + 1 + (right - left) * percentage / 100
// and "%d%%"; otherwise the text unchanged.
ProgressCellContent progressCellContent(const std::string& text, int left, int right);

class wxDC;
// Paints one progress cell: the window colour over the whole cell, then
// for a percentage a frame over the cell and the fill in RGB(51, 153, 255),
// then the text centred in black.
void drawProgressCell(wxDC& dc, const wxRect& cell, const std::string& text);

class FileListControl : public wxDataViewListCtrl {
public:
    FileListControl(wxWindow* parent, wxWindowID id, const wxPoint& position,
                    const wxSize& size);
    ~FileListControl() override;

    // The column drawn as progress; set before the columns are added.
    void setProgressColumn(int column) { progressColumn_ = column; }

    // Adds a text column the user can resize by dragging its header; the
    // progress column gets the progress drawing, and the first column (the
    // file's path) is cut at its start, so the file name stays visible.
    // width is the design's: the least the column takes (see fitColumns).
    void addColumn(const wxString& title, int width, wxAlignment alignment);
    // After the visible columns: a hidden column holding each row's note
    // (why it failed), shown in the row's tooltip.
    void addNoteColumn();
    void setColumnTitle(int column, const wxString& title);

    // The file name has the width first: every column but the first takes
    // its design width, or more where its header or the longest text its
    // rows show now needs more (a percentage as the "%d%%" it is drawn
    // as), and the first column takes the rest of the list's width, never
    // less than its header needs. Widths are set again only when what they
    // should be changes, so a column the user dragged keeps its width until
    // the texts change. Rows added, removed or changed and a new title lay
    // the columns out again once the event loop is free (scheduleFit).
    void fitColumns();
    void scheduleFit();

    // Row helpers in terms of row indexes.
    int rowCount() const { return GetItemCount(); }
    std::string cellText(int row, int column) const;
    void setRowNote(int row, const std::string& note);
    std::string rowNote(int row) const;
    // The tooltip of a row: its whole path, and its note on a second line.
    std::string rowTooltip(int row) const;
    // The row under a point of the control's client area (header
    // included), or -1.
    int rowAt(const wxPoint& point);
    // Takes the tooltip away until the pointer moves again: rows were
    // added, removed or moved, or the pointer left the list.
    void forgetTooltip();
    // The tooltip becomes the one of the row under the pointer now, or
    // none over the header and below the rows (the pointer moved).
    void followPointer();
    // While held (a context menu is open over the list) no tooltip shows:
    // one shown goes at once, and one the desktop was about to show stays
    // away, however shortly before the menu the pointer moved.
    void holdTooltips(bool hold);
    bool tooltipsHeld() const { return tooltipsHeld_; }

private:
    void onMouseMove(wxMouseEvent& event);
    // The width a column needs to show text whole (0 for none).
    int neededWidth(const std::string& text);

    int progressColumn_ = 0;
    int noteColumn_ = -1;
    int tooltipRow_ = -1;
    bool tooltipsHeld_ = false;
    std::vector<int> designWidths_;
    std::vector<int> fittedWidths_;  // as fitColumns set them last
    bool fitPending_ = false;
    std::map<std::string, int> textWidths_;  // measured texts
};
