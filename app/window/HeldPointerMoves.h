// HeldPointerMoves: hands over the pointer moves that the desktop holds
// back, while it is installed (the main window installs one for its life).
//
// GDK merges quick pointer moves and hands the last one of a burst over
// only when the window next begins a frame; a move that arrives behind
// other events asks for no frame of its own. When nothing else makes the
// window draw, the place where a quick sweep of the pointer stopped is
// never reported, and what follows the pointer by its moves (the main
// window's hover images, a row's tooltip) stays at a place the pointer only
// passed over. Every pointer event a window handles here asks its window's
// frame clock for one more round of event delivery, so that a move held
// behind it is handed over at once.
#pragma once

#include <wx/eventfilter.h>

class HeldPointerMoves : public wxEventFilter {
public:
    HeldPointerMoves();
    ~HeldPointerMoves() override;
    HeldPointerMoves(const HeldPointerMoves&) = delete;
    HeldPointerMoves& operator=(const HeldPointerMoves&) = delete;

    int FilterEvent(wxEvent& event) override;
};
