// The once-only preparation of the engine's texts.
//
// Every text of the engine (keys, keywords, operator names, messages,
// format strings, the procedure set, the glyph-name and encoding tables) is
// constant data, in place before the program runs, so no module has a text
// initialiser of its own and initEngineStrings() has nothing to build. The
// front ends call it before any other engine operation (the PostScript front
// end when it creates a request, the raster front end when it constructs a
// document), and engineStringsReady() tells that it has run.
#pragma once

// Marks the engine's texts ready, once per process; later calls return at
// once. Safe to call from several threads: a call that finds the first one
// still running waits for it to finish.
void initEngineStrings();

// True once the first call of initEngineStrings() has completed.
bool engineStringsReady();
