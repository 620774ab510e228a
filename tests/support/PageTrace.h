// Tracing one page of a document into a RecordingDevice the way page
// display draws it: the crop box as the drawing box at 72 dpi, the page's
// rotation, y downwards, clipped to the crop box, the contents run between a
// state save and restore (a flush alone when there are none). Shared by the
// pagetrace tool and the tests.
#pragma once

#include "support/RecordingDevice.h"

class PdfDocument;

namespace qvxtest {

// False when the page does not exist.
bool tracePage(PdfDocument* document, int pageNumber, RecordingDevice* device);

}  // namespace qvxtest
