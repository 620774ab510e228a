// The callback that drawing calls hand to the content interpreter: asked now
// and then while a content stream runs; nonzero stops the run.
#pragma once

typedef int (*AbortCallback)(void* data);
