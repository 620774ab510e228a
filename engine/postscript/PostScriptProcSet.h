// The procedure set every PostScript file carries (the dictionary "kest":
// one procedure per PDF operator the page output uses, page and document
// set-up, fonts, images, clipping and shadings), stored once as lines in
// which marker lines choose what each language level and separation variant
// gets; and the Identity-H / Identity-V CMap resources written after it at
// level 3.
#pragma once

#include "foundation/EngineConfig.h"

// Calls emit for every line of the set that belongs to level, in order
// (markers are never passed on).
void forEachProcSetLine(PostScriptLevel level, void (*emit)(const char* line, int length, void* context),
                        void* context);

// Calls emit for every line of the Identity CMap resources.
void forEachIdentityCMapLine(void (*emit)(const char* line, int length, void* context),
                             void* context);
