// The once-only preparation of the engine's texts.
//
// Each engine module that keeps constant texts (keys, keywords, operator
// names, messages, format strings) has a text initialiser without arguments
// or result; they are listed in foundation/EngineTextInitialisers.inc and run
// only by initEngineStrings(). The front ends call initEngineStrings() before
// any other engine operation: the PostScript front end when it creates a
// request, the raster front end when it constructs a document.
#pragma once

// Runs every module's text initialiser once per process; later calls return
// at once. Safe to call from several threads: a call that finds the first
// one still running waits for it to finish.
void initEngineStrings();

// True once the first call of initEngineStrings() has completed.
bool engineStringsReady();

#define QVX_TEXT_INITIALISER(name) void name();
#include "foundation/EngineTextInitialisers.inc"
#undef QVX_TEXT_INITIALISER
