/*
 * Watches pointer events across the whole application while an object of this class lives, and
 * asks GTK for a frame whenever one arrives, without consuming it.
 */
#include "HeldPointerMoves.h"

#include <wx/event.h>
#include <wx/nonownedwnd.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <gtk/gtk.h>

HeldPointerMoves::HeldPointerMoves() { wxEvtHandler::AddFilter(this); }

HeldPointerMoves::~HeldPointerMoves() { wxEvtHandler::RemoveFilter(this); }

int HeldPointerMoves::FilterEvent(wxEvent& event) {
    const wxEventType type = event.GetEventType();
    if (type != wxEVT_MOTION && type != wxEVT_ENTER_WINDOW && type != wxEVT_LEAVE_WINDOW) {
        return Event_Skip;
    }
    auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    wxWindow* top = window ? wxGetTopLevelParent(window) : nullptr;
    GtkWidget* widget = top ? static_cast<GtkWidget*>(top->GetHandle()) : nullptr;
    if (widget) {
        if (GdkFrameClock* clock = gtk_widget_get_frame_clock(widget)) {
            // GDK holds back motion events until the frame clock's flush-events phase; requesting
            // that phase gets them delivered even when nothing needs redrawing.
            gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_FLUSH_EVENTS);
        }
    }
    return Event_Skip;
}
