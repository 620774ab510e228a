// PostScriptDevice: transparency, which PostScript cannot express. Nothing
// of it is written: paints keep their colour and lose their opacity and
// blend mode, a transparency group's content is drawn as ordinary content,
// and the group of a soft mask, which only shapes the mask, draws nothing:
// the output is muted from its beginning to its end, so that the masked
// content prints unmasked instead of under the mask's own drawing (a mask
// whose group fills the page black would otherwise blacken the page). The
// page's use of any of it is noted for the caller.
#include "content/state/GraphicsState.h"
#include "fonts/PdfFont.h"
#include "postscript/PageScanDevice.h"
#include "postscript/PostScriptDevice.h"

void PostScriptDevice::notePaint(const GraphicsState* state, double opacity) {
    if (PageScanDevice::paintIsTransparent(state, opacity)) pageTransparencyLeftOut = true;
}

void PostScriptDevice::beginShowOperator(GraphicsState* state) {
    if (PageScanDevice::textIsTransparent(state)) pageTransparencyLeftOut = true;
    // Glyphs whose procedures use it (written in the set-up).
    const PdfFont* font = state->font;
    if (font && state->textRender != 3 && state->textRender != 7 &&
        transparentType3Fonts.count({font->objectId.number, font->objectId.generation})) {
        pageTransparencyLeftOut = true;
    }
}

void PostScriptDevice::drawImageWithSoftMask(GraphicsState* state, PdfObject* reference,
                                             Stream* stream, int width, int height,
                                             ImageColorMap* colorMap, Stream* maskStream,
                                             int maskWidth, int maskHeight,
                                             ImageColorMap* maskColorMap) {
    pageTransparencyLeftOut = true;
    // The image itself, without its mask.
    OutputDevice::drawImageWithSoftMask(state, reference, stream, width, height, colorMap,
                                        maskStream, maskWidth, maskHeight, maskColorMap);
}

void PostScriptDevice::beginGroup(GraphicsState*, const double*, ColorSpace*, bool,
                                  bool knockout, bool forSoftMask) {
    // A plain group painted opaque in the Normal mode looks the same drawn
    // straight onto the page (its paint is tested in paintGroup); a knockout
    // group does not.
    if (knockout || forSoftMask) pageTransparencyLeftOut = true;
    openGroups.push_back({forSoftMask, textClipPending});
    if (forSoftMask) {
        ++openSoftMaskGroups;
        setMuted(true);
    }
}

void PostScriptDevice::endGroup(GraphicsState*) {
    if (openGroups.empty()) return;
    const OpenGroup group = openGroups.back();
    openGroups.pop_back();
    if (!group.softMask) return;
    textClipPending = group.textClipPending;
    --openSoftMaskGroups;
    setMuted(openSoftMaskGroups > 0);
}

void PostScriptDevice::paintGroup(GraphicsState* state, const double*) {
    notePaint(state, state->fillOpacity);
}
