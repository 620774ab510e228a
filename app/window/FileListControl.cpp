#include "FileListControl.h"

#include <wx/control.h>
#include <wx/dc.h>
#include <wx/window.h>
#include <wx/settings.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>

ProgressCellContent progressCellContent(const std::string& text, int left, int right) {
    ProgressCellContent content;
    content.text = text;
    // atoi's rules, without its overflow: the value only matters from 1 to
    // 100, so long runs of digits are capped.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i++] - '0');
        if (value > 1000) value = 1000;
    }
    if (negative) value = -value;
    if (value >= 1 && value <= 100) {
        content.bar = true;
        content.fillLeft = left + 1;
        content.fillRight = left + 1 + static_cast<int>((static_cast<long long>(right - left) * value) / 100);
        content.text = std::to_string(value) + "%";
    }
    return content;
}

void drawProgressCell(wxDC& dc, const wxRect& cell, const std::string& text) {
    // The window colour, also in a selected row.
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(cell);
    ProgressCellContent content = progressCellContent(text, cell.GetLeft(), cell.GetRight() + 1);
    if (content.bar) {
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(*wxWHITE_BRUSH);
        dc.DrawRectangle(cell);
        dc.SetBrush(wxBrush(wxColour(51, 153, 255)));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(content.fillLeft, cell.GetTop() + 1, content.fillRight - content.fillLeft,
                         cell.height - 2);
    }
    if (!content.text.empty()) {
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        dc.SetTextForeground(*wxBLACK);
        // A text longer than the column (the list keeps the file name its
        // share) ends in an ellipsis; the row's note tells it whole.
        const wxString text = wxControl::Ellipsize(wxString::FromUTF8(content.text), dc,
                                                   wxELLIPSIZE_END, cell.width - 4);
        dc.DrawLabel(text, cell, wxALIGN_CENTER);
    }
}

namespace {

// The renderer of the progress column's cells.
class ProgressCellRenderer : public wxDataViewCustomRenderer {
public:
    ProgressCellRenderer() : wxDataViewCustomRenderer("string", wxDATAVIEW_CELL_INERT, wxALIGN_CENTER) {}

    bool SetValue(const wxVariant& value) override {
        text_ = value.GetString();
        return true;
    }
    bool GetValue(wxVariant& value) const override {
        value = text_;
        return true;
    }
    // The whole cell: the bar and the window colour cover the column's full
    // width (asking for less lets the desktop hand over a box the size of
    // the text, centred, with the selection colour around it).
    wxSize GetSize() const override {
        wxSize text = GetTextExtent(text_.empty() ? wxString("100%") : text_);
        if (wxDataViewColumn* column = GetOwner()) text.x = std::max(text.x, column->GetWidth());
        return text;
    }

    bool Render(wxRect cell, wxDC* dc, int) override {
        drawProgressCell(*dc, cell, std::string(text_.utf8_str()));
        return true;
    }

private:
    wxString text_;
};

}  // namespace

namespace {

// Tells the list when rows come, go or change: no tooltip of a row that
// has gone (or moved) stays on the list, and the columns are fitted again.
class RowChangeNotifier : public wxDataViewModelNotifier {
public:
    explicit RowChangeNotifier(FileListControl& list) : list_(list) {}
    bool ItemAdded(const wxDataViewItem&, const wxDataViewItem&) override { return forget(); }
    bool ItemDeleted(const wxDataViewItem&, const wxDataViewItem&) override { return forget(); }
    bool ItemChanged(const wxDataViewItem&) override { return fit(); }
    bool ValueChanged(const wxDataViewItem&, unsigned int) override { return fit(); }
    bool Cleared() override { return forget(); }
    void Resort() override { forget(); }

private:
    bool forget() {
        list_.forgetTooltip();
        return fit();
    }
    bool fit() {
        list_.scheduleFit();
        return true;
    }
    FileListControl& list_;
};

// The row under a point of a widget inside the list (the list's own
// widget that holds the tip, or the tree view), with the row's rectangle
// in that widget's coordinates; -1 when the point is on no row (the column
// header, the empty space below the rows).
int rowUnder(GtkWidget* widget, GtkTreeView* tree, gint x, gint y, GdkRectangle* area) {
    gint treeX = 0, treeY = 0, binX = 0, binY = 0;
    if (!gtk_widget_translate_coordinates(widget, GTK_WIDGET(tree), x, y, &treeX, &treeY)) return -1;
    // The header is no row, though the tree view would find the row that
    // scrolled under it.
    gtk_tree_view_convert_widget_to_bin_window_coords(tree, treeX, treeY, &binX, &binY);
    if (binY < 0) return -1;
    GtkTreePath* path = nullptr;
    if (!gtk_tree_view_get_path_at_pos(tree, binX, binY, &path, nullptr, nullptr, nullptr)) return -1;
    const gint* indices = gtk_tree_path_get_indices(path);
    const int row = indices && gtk_tree_path_get_depth(path) == 1 ? indices[0] : -1;
    GdkRectangle background;
    gtk_tree_view_get_background_area(tree, path, nullptr, &background);
    gtk_tree_path_free(path);
    gint rowX = 0, rowY = 0, areaX = 0, areaY = 0;
    gtk_tree_view_convert_bin_window_to_widget_coords(tree, 0, background.y, &rowX, &rowY);
    if (!gtk_widget_translate_coordinates(GTK_WIDGET(tree), widget, rowX, rowY, &areaX, &areaY)) {
        return -1;
    }
    *area = GdkRectangle{0, areaY, gtk_widget_get_allocated_width(widget), background.height};
    return row;
}

// The tooltip GTK is about to show is the one of the row under the pointer
// at that moment, whatever moves reached the list before: its text is the
// row's, and the row is made the tip's area, so that GTK hides the tip as
// the pointer leaves the row and shows the next row's anew at the pointer
// (while the pointer stays over one widget GTK would only change the text,
// and a tip moved straight from row to row would stay rows away from the
// pointer). Over the column header, or below the rows, no tip is shown.
gboolean tooltipOfTheRowUnderThePointer(GtkWidget* widget, gint x, gint y, gboolean keyboard,
                                        GtkTooltip* tooltip, gpointer data) {
    if (keyboard) return FALSE;
    auto* list = static_cast<FileListControl*>(data);
    if (list->tooltipsHeld()) {
        g_signal_stop_emission_by_name(widget, "query-tooltip");
        return FALSE;
    }
    GdkRectangle area;
    const int row = rowUnder(widget, GTK_TREE_VIEW(list->GtkGetTreeView()), x, y, &area);
    const std::string text = list->rowTooltip(row);
    if (row < 0 || text.empty()) {
        g_signal_stop_emission_by_name(widget, "query-tooltip");
        return FALSE;
    }
    gtk_tooltip_set_text(tooltip, text.c_str());
    gtk_tooltip_set_tip_area(tooltip, &area);
    return TRUE;
}

// Every move of the pointer over the tree view, over its rows and over
// its column header alike (wxWidgets reports only those over the rows).
gboolean pointerMovedOverTheList(GtkWidget*, GdkEventMotion*, gpointer data) {
    static_cast<FileListControl*>(data)->followPointer();
    return FALSE;
}

}  // namespace

FileListControl::FileListControl(wxWindow* parent, wxWindowID id, const wxPoint& position,
                                 const wxSize& size)
    : wxDataViewListCtrl(parent, id, position, size,
                         wxDV_MULTIPLE | wxDV_ROW_LINES | wxBORDER_SUNKEN) {
    // wxWidgets gives the tooltip to the list's outer widget.
    g_signal_connect(GetConnectWidget(), "query-tooltip",
                     G_CALLBACK(tooltipOfTheRowUnderThePointer), this);
    g_signal_connect(GtkGetTreeView(), "motion-notify-event", G_CALLBACK(pointerMovedOverTheList),
                     this);
    GetMainWindow()->Bind(wxEVT_MOTION, &FileListControl::onMouseMove, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        scheduleFit();
    });
    GetMainWindow()->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
        event.Skip();
        forgetTooltip();
    });
    // The store deletes its notifiers with itself.
    GetStore()->AddNotifier(new RowChangeNotifier(*this));
}

FileListControl::~FileListControl() {
    g_signal_handlers_disconnect_by_func(
        GetConnectWidget(), reinterpret_cast<gpointer>(tooltipOfTheRowUnderThePointer), this);
    g_signal_handlers_disconnect_by_func(
        GtkGetTreeView(), reinterpret_cast<gpointer>(pointerMovedOverTheList), this);
}

void FileListControl::holdTooltips(bool hold) {
    tooltipsHeld_ = hold;
    // The desktop asks again now: a tip shown or about to show goes while
    // held; once released, the next move shows the tip of its row.
    tooltipRow_ = -1;
    gtk_widget_trigger_tooltip_query(GetConnectWidget());
}

void FileListControl::forgetTooltip() {
    tooltipRow_ = -1;
    GetMainWindow()->UnsetToolTip();
}

void FileListControl::addColumn(const wxString& title, int width, wxAlignment alignment) {
    int index = static_cast<int>(GetColumnCount());
    wxDataViewRenderer* renderer;
    if (index == progressColumn_) {
        renderer = new ProgressCellRenderer;
    } else {
        auto* text = new wxDataViewTextRenderer("string", wxDATAVIEW_CELL_INERT, alignment);
        // Long paths lose their start ("...ments/report 2024.pdf"), never
        // the file's name.
        text->EnableEllipsize(index == 0 ? wxELLIPSIZE_START : wxELLIPSIZE_END);
        renderer = text;
    }
    auto* column = new wxDataViewColumn(title, renderer, static_cast<unsigned>(index), width,
                                        alignment, wxDATAVIEW_COL_RESIZABLE);
    AppendColumn(column, "string");
    designWidths_.push_back(width);
}

void FileListControl::setColumnTitle(int column, const wxString& title) {
    if (column < 0 || column >= static_cast<int>(GetColumnCount())) return;
    GetColumn(static_cast<unsigned>(column))->SetTitle(title);
    scheduleFit();
}

namespace {

// Room beside a text in its cell (the desktop's padding).
constexpr int kTextPadding = 16;
// The least width of the file column, the share of the list's width it
// keeps however long a status is (in percent), and the room kept for the
// list's vertical scroll bar.
constexpr int kMinFileWidth = 120;
constexpr int kFileShare = 30;
constexpr int kScrollBarRoom = 24;

}  // namespace

int FileListControl::neededWidth(const std::string& text) {
    if (text.empty()) return 0;
    auto known = textWidths_.find(text);
    if (known != textWidths_.end()) return known->second;
    // Numbers and sizes are many: the store of measured texts is bounded.
    if (textWidths_.size() > 4096) textWidths_.clear();
    int width = GetTextExtent(wxString::FromUTF8(text)).x + kTextPadding;
    textWidths_.emplace(text, width);
    return width;
}

void FileListControl::scheduleFit() {
    if (fitPending_) return;
    fitPending_ = true;
    CallAfter([this] { fitColumns(); });
}

void FileListControl::fitColumns() {
    fitPending_ = false;
    int columns = noteColumn_ >= 0 ? noteColumn_ : static_cast<int>(GetColumnCount());
    columns = std::min(columns, static_cast<int>(designWidths_.size()));
    if (columns < 1) return;
    // A header reads whole at the width GTK asks for its button (the title
    // and the theme's padding).
    auto header = [this](int column) {
        GtkTreeViewColumn* handle =
            GTK_TREE_VIEW_COLUMN(GetColumn(static_cast<unsigned>(column))->GetGtkHandle());
        int least = 0, natural = 0;
        if (GtkWidget* button = gtk_tree_view_column_get_button(handle)) {
            gtk_widget_get_preferred_width(button, &least, &natural);
        }
        return natural;
    };
    std::vector<int> widths(static_cast<size_t>(columns), 0);
    for (int column = 1; column < columns; ++column) {
        widths[column] = std::max(designWidths_[column], header(column));
    }
    int rows = rowCount();
    for (int row = 0; row < rows; ++row) {
        for (int column = 1; column < columns; ++column) {
            std::string text = cellText(row, column);
            if (column == progressColumn_) text = progressCellContent(text, 0, 0).text;
            widths[column] = std::max(widths[column], neededWidth(text));
        }
    }
    const int room = GetClientSize().x - kScrollBarRoom;
    const int fileLeast = std::max({kMinFileWidth, header(0), room * kFileShare / 100});
    int others = 0;
    for (int column = 1; column < columns; ++column) others += widths[column];
    // A status too long to leave the file name its share gives up the
    // difference (its text is shortened in the cell), down to its header.
    if (progressColumn_ > 0 && progressColumn_ < columns && others + fileLeast > room) {
        int& status = widths[static_cast<size_t>(progressColumn_)];
        const int least = std::max(designWidths_[static_cast<size_t>(progressColumn_)], header(progressColumn_));
        const int given = std::max(least, status - (others + fileLeast - room));
        others -= status - std::min(status, given);
        status = std::min(status, given);
    }
    widths[0] = std::max(fileLeast, room - others);
    if (widths == fittedWidths_) return;
    fittedWidths_ = widths;
    for (int column = 0; column < columns; ++column) {
        GetColumn(static_cast<unsigned>(column))->SetWidth(widths[column]);
    }
}

void FileListControl::addNoteColumn() {
    noteColumn_ = static_cast<int>(GetColumnCount());
    auto* column = new wxDataViewColumn("", new wxDataViewTextRenderer, noteColumn_, 0,
                                        wxALIGN_LEFT, wxDATAVIEW_COL_HIDDEN);
    AppendColumn(column, "string");
}

std::string FileListControl::cellText(int row, int column) const {
    return std::string(GetTextValue(row, column).utf8_str());
}

void FileListControl::setRowNote(int row, const std::string& note) {
    if (noteColumn_ < 0 || row < 0 || row >= rowCount()) return;
    SetTextValue(wxString::FromUTF8(note), static_cast<unsigned>(row),
                 static_cast<unsigned>(noteColumn_));
    if (row == tooltipRow_) {
        tooltipRow_ = -1;  // shown anew at the next move
    }
}

std::string FileListControl::rowNote(int row) const {
    if (noteColumn_ < 0 || row < 0 || row >= rowCount()) return std::string();
    return cellText(row, noteColumn_);
}

std::string FileListControl::rowTooltip(int row) const {
    if (row < 0 || row >= rowCount()) return std::string();
    std::string tip = cellText(row, 0);
    std::string note = rowNote(row);
    if (!note.empty()) tip += "\n" + note;
    return tip;
}

int FileListControl::rowAt(const wxPoint& point) {
    wxDataViewItem item;
    wxDataViewColumn* column = nullptr;
    HitTest(point, item, column);
    return item.IsOk() ? ItemToRow(item) : -1;
}

void FileListControl::onMouseMove(wxMouseEvent& event) {
    event.Skip();
    followPointer();
}

void FileListControl::followPointer() {
    // The desktop reports a move over the rows relative to the rows' own
    // area, below the header, while the hit test counts from the top of
    // the control, header included: the pointer's place on the screen,
    // taken into the control's coordinates, is the one both agree on.
    int row = rowAt(ScreenToClient(wxGetMousePosition()));
    if (row == tooltipRow_) return;
    tooltipRow_ = row;
    if (row < 0) {
        GetMainWindow()->UnsetToolTip();
    } else {
        GetMainWindow()->SetToolTip(wxString::FromUTF8(rowTooltip(row)));
    }
}
