#include "content/interp/ContentInterpreter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "content/color/ColorSpace.h"
#include "content/functions/PdfFunction.h"
#include "content/interp/ResourceScope.h"
#include "content/state/GraphicsPath.h"
#include "content/state/GraphicsState.h"
#include "document/CrossRefTable.h"
#include "document/Page.h"
#include "document/PdfDocument.h"
#include "document/PdfObjectParser.h"
#include "document/PdfTokenizer.h"
#include "document/Stream.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineError.h"
#include "foundation/ScopeGuard.h"

ContentInterpreter::ContentInterpreter(PdfDocument* doc, OutputDevice* dev, int pageNumber,
                                       PdfDict* resourceDict, double resolutionX,
                                       double resolutionY, const PdfRect* box,
                                       const PdfRect* cropBox, int rotation,
                                       AbortCallback callback, void* callbackData,
                                       double userUnit, const InheritedResources* inherited) {
    init(doc, dev, resourceDict, false, callback, callbackData, inherited);
    // A page too large for memory fails in beginPage (MemoryException); what
    // this constructor made goes before the exception leaves it.
    UnwindGuard unwind([this] { releaseOnFailure(); });
    state = std::make_unique<GraphicsState>(resolutionX, resolutionY, *box, rotation,
                                            device->isUpsideDown());
    // The budget scales what pixels and crossings cost by the resolution
    // (of both directions, when they differ).
    budget = std::make_shared<PageWorkBudget>(state->deviceWidth * state->deviceHeight,
                                              std::sqrt(std::fabs(resolutionX * resolutionY)));
    // Objects parsed from here on cost the page.
    if (crossRefTable) budget->spendParsedObjects(crossRefTable->bytesParsed());
    outerDeviceBudget = device->workBudget;
    device->workBudget = budget.get();
    device->beginPage(pageNumber, state.get());
    if (userUnit != 1) {
        state->concatMatrix(userUnit, 0, 0, userUnit, 0, 0);
        device->onMatrixChange(state.get(), userUnit, 0, 0, userUnit, 0, 0);
    }
    device->setDefaultMatrix(state->matrix);
    device->syncAllState(state.get());
    for (int i = 0; i < 6; ++i) anchorMatrix[i] = state->matrix[i];
    if (cropBox) clipToBox(cropBox->x1, cropBox->y1, cropBox->x2, cropBox->y2);
}

ContentInterpreter::ContentInterpreter(PdfDocument* doc, OutputDevice* dev, PdfDict* resourceDict,
                                       const PdfRect* box, const PdfRect* cropBox,
                                       AbortCallback callback, void* callbackData,
                                       std::shared_ptr<PageWorkBudget> pageBudget) {
    init(doc, dev, resourceDict, true, callback, callbackData);
    UnwindGuard unwind([this] { releaseOnFailure(); });
    state = std::make_unique<GraphicsState>(72, 72, *box, 0, false);
    budget = pageBudget ? std::move(pageBudget)
                        : std::make_shared<PageWorkBudget>(state->deviceWidth *
                                                           state->deviceHeight);
    if (crossRefTable) budget->spendParsedObjects(crossRefTable->bytesParsed());
    outerDeviceBudget = device->workBudget;
    device->workBudget = budget.get();
    for (int i = 0; i < 6; ++i) anchorMatrix[i] = state->matrix[i];
    if (cropBox) clipToBox(cropBox->x1, cropBox->y1, cropBox->x2, cropBox->y2);
}

void ContentInterpreter::init(PdfDocument* doc, OutputDevice* dev, PdfDict* resourceDict,
                              bool subContent, AbortCallback callback, void* callbackData,
                              const InheritedResources* inherited) {
    document = doc;
    crossRefTable = doc ? doc->crossRefTable() : nullptr;
    device = dev;
    isSubContent = subContent ? 1 : 0;
    const EngineConfig* config = currentEngineConfig();
    printCommands = config ? config->getPrintCommands() : 0;
    // A page's fonts come from the document's, which every drawing of the
    // page shares; the fonts of content drawn inside a page are its own.
    FontSetCache* pageFonts = !subContent && doc ? doc->pageFontSets() : nullptr;
    // The ancestors' replaced resources lie outside the page's own level,
    // the topmost outermost.
    std::vector<PdfDict*> ancestors;
    for (const InheritedResources* up = inherited; up; up = up->next.get()) {
        ancestors.push_back(up->resources());
    }
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
        resourceScopes.push_back(
            std::make_unique<ResourceScope>(crossRefTable, *it, resources, true, pageFonts));
        resources = resourceScopes.back().get();
    }
    pushResources(resourceDict, pageFonts);
    abortCallback = callback;
    abortCallbackData = callbackData;
}

ContentInterpreter::~ContentInterpreter() {
    if (!isSubContent) device->finishPage();
    while (state->hasSaved()) popState();
    while (resources) popResources();
    if (budget) device->workBudget = outerDeviceBudget;
}

// What a constructor that throws has made: the destructor does not run for it.
void ContentInterpreter::releaseOnFailure() {
    state.reset();
    while (resources) popResources();
    if (budget) device->workBudget = outerDeviceBudget;
}

// The box as the path, clipped to, then cleared.
void ContentInterpreter::clipToBox(double x1, double y1, double x2, double y2) {
    GraphicsPath* path = state->getPath();
    state->currentX = x1;
    state->currentY = y1;
    path->moveTo(x1, y1);
    path->lineTo(x2, y1);
    path->lineTo(x2, y2);
    path->lineTo(x1, y2);
    path->closePath();
    moveCurrentPointToPathEnd();
    state->clipToPathBounds();
    device->clip(state.get());
    state->clearPath();
}

void ContentInterpreter::moveCurrentPointToPathEnd() {
    const GraphicsPath* path = state->getPath();
    if (!path->hasSubpaths()) return;
    const GraphicsSubpath* last = path->getSubpath(path->getSubpathCount() - 1);
    state->currentX = last->getLastX();
    state->currentY = last->getLastY();
}

void ContentInterpreter::report(const char* format) const {
    engineError(ErrorKind::SyntaxError, streamPosition(), format);
}

bool ContentInterpreter::spendWork(int64_t units) {
    if (budget->spendWork(units)) return true;
    reportStop();
    return false;
}

void ContentInterpreter::reportStop() { reportStop(budget.get(), streamPosition()); }

void ContentInterpreter::reportStop(PageWorkBudget* pageBudget, int position) {
    if (!pageBudget->takeStopReport()) return;
    switch (pageBudget->firstStop()) {
        case PageWorkBudget::Stop::ContentBytes:
            engineError(ErrorKind::SyntaxError, position,
                        "Content stream too large to decode for its page; the rest is skipped");
            break;
        case PageWorkBudget::Stop::ImageBytes:
            engineError(ErrorKind::SyntaxError, position,
                        "Image too large to decode for its page; image skipped");
            break;
        default:
            engineError(ErrorKind::SyntaxError, position,
                        "Page needs too much work to draw; the rest of the page is skipped");
            break;
    }
}

int ContentInterpreter::streamPosition() const {
    if (!activeParser) return -1;
    return activeParser->tokenizer()->position();
}

void ContentInterpreter::interpret(PdfObject* contents, bool topLevel) {
    if (budget->workSpent()) return;
    if (contents->isArray()) {
        // Each stream of an array is fetched and decoded on its own (here,
        // and again when it is read): a page of a million tiny streams costs
        // for each.
        PdfArray* array = contents->getArray();
        for (int i = 0; i < array->getLength(); ++i) {
            if (!spendWork(PageWorkBudget::kContentStreamWork)) return;
            PdfObject element;
            if (!array->get(i, &element)->isStream()) {
                report("Weird page contents");
                return;
            }
        }
    } else if (!contents->isStream()) {
        report("Weird page contents");
        return;
    }
    // The parser takes over the tokenizer; an exception from the device or
    // the parser leaves neither behind. Content bytes count against the
    // page's content bytes.
    auto tokenizer = std::make_unique<PdfTokenizer>(crossRefTable, contents);
    tokenizer->limitBytes(budget->contentBytesLeft());
    // Nothing but the parser reads the stream between two operators: the
    // tokenizer keeps its run from token to token, and runLoop hands it back
    // before each operator runs (the operator may read the stream, or draw a
    // form that shares it) and is charged for the bytes read.
    tokenizer->holdRunBetweenTokens(true);
    PdfTokenizer* reader = tokenizer.get();
    auto parser = std::make_unique<PdfObjectParser>(crossRefTable, std::move(tokenizer), false);
    activeParser = parser.get();
    // Text objects belong to the content that opens them: a form or glyph
    // procedure run inside one starts outside any, and a path it leaves open
    // in a text object of its own gives the position back before it ends.
    const bool outerInText = inTextObject, outerKept = textPositionKept;
    const double outerKeptX = keptTextX, outerKeptY = keptTextY;
    inTextObject = textPositionKept = false;
    ScopeGuard leave([&] {
        activeParser = nullptr;
        inTextObject = outerInText;
        textPositionKept = outerKept;
        keptTextX = outerKeptX;
        keptTextY = outerKeptY;
    });
    runLoop(topLevel);
    reader->releaseRun();
    if (reader->stoppedAtLimit()) {
        budget->noteContentBytesStop();
        reportStop();
    }
    if (textPositionKept) restoreKeptTextPosition();
}

void ContentInterpreter::runLoop(bool topLevel) {
    PdfObject args[kMaxOperands];
    int count = 0;
    operatorCount = 1;
    int lastCheck = 0;
    int64_t parsedCharged = -1;  // the count of bytes parsed last charged
    PdfObject spare;
    for (;;) {
        // An operand is parsed straight into its place on the stack (the
        // operator after it too, which is freed once it has run); only past
        // the stack's end does an object go into the spare one, to be
        // dropped.
        PdfObject& object = count < kMaxOperands ? args[count] : spare;
        activeParser->parseContentObject(&object);
        if (object.isEndOfFile()) break;
        if (object.isCommand()) {
            if (printCommands) {
                object.print(stdout);
                for (int i = 0; i < count; ++i) {
                    std::fputc(' ', stdout);
                    args[i].print(stdout);
                }
                std::fputc('\n', stdout);
                std::fflush(stdout);
            }
            dispatch(&object, args, count);
            object.free();
            for (int i = 0; i < count; ++i) args[i].free();
            const int operands = count;
            count = 0;
            // The operator, the content bytes read to reach it and the
            // objects it had parsed from the file. The count of bytes parsed
            // only grows: while it stands where this loop last charged it,
            // there is nothing to charge (and spendOperator finds a page
            // out of work as the charge would).
            bool parsedAffordable = true;
            if (crossRefTable && crossRefTable->bytesParsed() != parsedCharged) {
                parsedCharged = crossRefTable->bytesParsed();
                parsedAffordable = budget->spendParsedObjects(parsedCharged);
            }
            if (!budget->spendOperator(operands) || !parsedAffordable) {
                reportStop();
                break;
            }
            if (++operatorCount >= kFlushInterval) {
                device->flush();
                operatorCount = 0;
                // The counter starts again, and so does the abort check's
                // reference point: otherwise the callback would never be
                // asked again once a page has passed its first flush.
                lastCheck = 0;
            }
            if (abortCallback && operatorCount - lastCheck > kAbortCheckInterval) {
                if (abortCallback(abortCallbackData)) break;
                lastCheck = operatorCount;
            }
        } else if (count < kMaxOperands) {
            ++count;
        } else {
            report("Too many args in content stream");
            if (printCommands) {
                std::fputs("throwing away arg: ", stdout);
                object.print(stdout);
                std::fputc('\n', stdout);
                std::fflush(stdout);
            }
            object.free();
        }
    }
    if (count > 0) {
        report("Leftover args in content stream");
        if (printCommands) {
            std::printf("%d leftovers:", count);
            for (int i = 0; i < count; ++i) {
                std::fputc(' ', stdout);
                args[i].print(stdout);
            }
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
    }
    if (topLevel && operatorCount > 0) device->flush();
}

namespace {

// An operator name of at most three bytes as one number (its bytes from the
// low end), so that the search for it compares numbers rather than strings:
// it runs for every operator of every page. Longer names give 0, which no
// operator has. No byte past the name's NUL is read: once a byte is 0 the
// index stays on it, so the bytes after it read as 0 too, without a branch
// on each.
uint32_t operatorKey(const char* name) {
    const auto byteAt = [name](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(name[i])); };
    const uint32_t c0 = byteAt(0);
    const size_t i1 = c0 != 0;
    const uint32_t c1 = byteAt(i1);
    const size_t i2 = i1 + (c1 != 0);
    const uint32_t c2 = byteAt(i2);
    const size_t i3 = i2 + (c2 != 0);
    const uint32_t c3 = byteAt(i3);
    return c3 != 0 ? 0 : c0 | c1 << 8 | c2 << 16;
}

// The operator table's rows by key, in an open-addressed hash table whose
// slots outnumber the operators more than three times, so that a search
// (one for every operator of every page) mostly looks at one slot. Each
// slot also tells whether its operator only builds the path.
struct OperatorSlots {
    static constexpr uint32_t kSize = 256;
    uint32_t keys[kSize] = {};  // 0: an empty slot
    const ContentOperator* ops[kSize] = {};
    bool buildsPath[kSize] = {};

    static uint32_t home(uint32_t key) { return (key * 0x9E3779B1u) >> 24; }

    // The slot of the key, or -1.
    int find(uint32_t key) const {
        if (key == 0) return -1;
        for (uint32_t at = home(key);; at = (at + 1) % kSize) {
            if (keys[at] == key) return static_cast<int>(at);
            if (keys[at] == 0) return -1;
        }
    }
};

}  // namespace

bool ContentInterpreter::kindMatches(const PdfObject& arg, OperandKind kind) {
    switch (kind) {
        case OperandKind::Boolean: return arg.isBoolean();
        case OperandKind::Integer: return arg.isInteger();
        case OperandKind::Number: return arg.isNumber();
        case OperandKind::String: return arg.isString();
        case OperandKind::Name: return arg.isName();
        case OperandKind::Array: return arg.isArray();
        case OperandKind::DictOrName: return arg.isDict() || arg.isName();
        case OperandKind::NumberOrName: return arg.isNumber() || arg.isName();
        case OperandKind::None: return false;
    }
    return false;
}

void ContentInterpreter::dispatch(PdfObject* command, PdfObject* args, int count) {
    static const OperatorSlots slots = [] {
        // The operators that only build the path: they read nothing from
        // the content and run nothing that might.
        using Handler = void (ContentInterpreter::*)(PdfObject*, int);
        const Handler pathHandlers[] = {
            &ContentInterpreter::handleMoveTo,   &ContentInterpreter::handleLineTo,
            &ContentInterpreter::handleCurveTo,  &ContentInterpreter::handleCurveToFromCurrent,
            &ContentInterpreter::handleCurveToToEnd, &ContentInterpreter::handleRectangle,
            &ContentInterpreter::handleClosePath,
        };
        OperatorSlots out;
        for (int i = 0; i < operatorTableSize; ++i) {
            const uint32_t key = operatorKey(operatorTable[i].name);
            uint32_t at = OperatorSlots::home(key);
            while (out.keys[at] != 0) at = (at + 1) % OperatorSlots::kSize;
            out.keys[at] = key;
            out.ops[at] = &operatorTable[i];
            for (Handler h : pathHandlers) {
                if (operatorTable[i].handler == h) out.buildsPath[at] = true;
            }
        }
        return out;
    }();
    const char* name = command->getCommand();
    const int slot = slots.find(operatorKey(name));
    const ContentOperator* op = slot >= 0 ? slots.ops[slot] : nullptr;
    // The bytes read to reach the operator are counted before it runs (and
    // is charged for them). The stream is handed the run back first unless
    // the operator only builds the path: any other may read the stream or
    // draw content that shares it.
    PdfTokenizer* reader = activeParser->tokenizer();
    if (slot >= 0 && slots.buildsPath[slot]) {
        reader->countRun();
    } else {
        reader->releaseRun();
    }
    if (!op) {
        if (compatibilityDepth == 0) {
            engineError(ErrorKind::SyntaxError, streamPosition(), "Unknown operator '{0:s}'",
                        name);
        }
        return;
    }
    PdfObject* used = args;
    int usedCount = count;
    if (op->operandCount >= 0) {
        if (count < op->operandCount) {
            engineError(ErrorKind::SyntaxError, streamPosition(),
                        "Too few ({0:d}) args to '{1:s}' operator", count, name);
            return;
        }
        used = args + (count - op->operandCount);
        usedCount = op->operandCount;
    } else if (count > -op->operandCount) {
        engineError(ErrorKind::SyntaxError, streamPosition(),
                    "Too many ({0:d}) args to '{1:s}' operator", count, name);
        return;
    }
    for (int i = 0; i < usedCount; ++i) {
        const OperandKind kind = op->operandKinds[i];
        if (kind == OperandKind::Number ? !used[i].isNumber() : !kindMatches(used[i], kind)) {
            engineError(ErrorKind::SyntaxError, streamPosition(),
                        "Arg #{0:d} to '{1:s}' operator is wrong type ({2:s})", i, name,
                        used[i].kindName());
            return;
        }
    }
    if (shapeOnly && setsColor(op)) return;
    (this->*(op->handler))(used, usedCount);
}

bool ContentInterpreter::setsColor(const ContentOperator* op) {
    using Handler = void (ContentInterpreter::*)(PdfObject*, int);
    static const Handler colorHandlers[] = {
        &ContentInterpreter::handleFillGray,        &ContentInterpreter::handleStrokeGray,
        &ContentInterpreter::handleFillRgb,         &ContentInterpreter::handleStrokeRgb,
        &ContentInterpreter::handleFillCmyk,        &ContentInterpreter::handleStrokeCmyk,
        &ContentInterpreter::handleFillColorSpace,  &ContentInterpreter::handleStrokeColorSpace,
        &ContentInterpreter::handleFillColor,       &ContentInterpreter::handleStrokeColor,
        &ContentInterpreter::handleFillColorN,      &ContentInterpreter::handleStrokeColorN,
        &ContentInterpreter::handleRenderingIntent, &ContentInterpreter::handleShadingPaint,
    };
    for (Handler h : colorHandlers) {
        if (op->handler == h) return true;
    }
    return false;
}

void ContentInterpreter::runGlyphProcedure(PdfObject* procedure) {
    const bool outerPending = glyphMetricsPending, outerShapeOnly = shapeOnly;
    glyphMetricsPending = true;
    interpret(procedure, false);
    glyphMetricsPending = outerPending;
    shapeOnly = outerShapeOnly;
}

void ContentInterpreter::pushState() {
    device->onStateSaved(state.get());
    // The new state holds the current one below it.
    GraphicsState* top = state->save();
    state.release();
    state.reset(top);
}

void ContentInterpreter::popState() {
    if (state->hasSaved()) {
        // restore() ends the top state's life and hands over the one below.
        GraphicsState* below = state.release()->restore();
        state.reset(below);
    }
    device->onStateRestored(state.get());
}

GraphicsState* ContentInterpreter::openStateFrame() {
    device->onStateSaved(state.get());
    std::unique_ptr<GraphicsState> inner(state->copy(true));
    // The frame's path starts over in the room the outer path keeps, and
    // hands it back at the close (see closeStateFrame).
    if (inner->getPath()) inner->getPath()->takeSpareSubpaths(state->getPath());
    outerStates.reserve(outerStates.size() + 1);
    outerStates.push_back(std::move(state));
    state = std::move(inner);
    return outerStates.back().get();
}

void ContentInterpreter::closeStateFrame(GraphicsState* saved) {
    while (state->hasSaved()) popState();
    // The frame's own state goes; the one it was opened over comes back.
    if (outerStates.empty() || outerStates.back().get() != saved) return;
    // The room of the frame's subpaths goes back to the outer path: a form
    // drawn again and again builds its long paths in it, not anew.
    if (GraphicsPath* inner = state->getPath(); inner && saved->getPath()) {
        inner->clear();
        saved->getPath()->takeSpareSubpaths(inner);
    }
    state = std::move(outerStates.back());
    outerStates.pop_back();
    device->onStateRestored(saved);
}

void ContentInterpreter::pushResources(PdfDict* dict, FontSetCache* fontCache) {
    resourceScopes.push_back(
        std::make_unique<ResourceScope>(crossRefTable, dict, resources, false, fontCache));
    resources = resourceScopes.back().get();
}

void ContentInterpreter::popResources() {
    if (resourceScopes.empty()) return;
    resourceScopes.pop_back();
    resources = resourceScopes.empty() ? nullptr : resourceScopes.back().get();
}

void ContentInterpreter::runForm(PdfObject* stream, PdfDict* resourceDict, const double* matrix,
                                 const double* box, const FormRunOptions& options) {
    const bool group = options.softMask || options.transparencyGroup;
    // Content a device runs on its own (pattern cells inside cells) is not
    // counted by the form bound: this one bounds every kind of nesting.
    if (subContentDepth >= kMaxSubContentDepth) return;
    if (!spendWork(options.annotationAppearance ? PageWorkBudget::kAppearanceRunWork
                   : group                      ? PageWorkBudget::kGroupRunWork
                                                : PageWorkBudget::kSubContentRunWork)) {
        return;
    }
    ++subContentDepth;
    if (!subContentFonts) subContentFonts = std::make_unique<FontSetCache>();
    pushResources(resourceDict, subContentFonts.get());
    GraphicsState* saved = openStateFrame();
    state->clearPath();
    PdfObjectParser* outerParser = activeParser;
    const int outerSaveDepth = saveDepth, outerIgnoredSaves = ignoredSaves;
    ignoredSaves = 0;

    state->concatMatrix(matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);
    device->onMatrixChange(state.get(), matrix[0], matrix[1], matrix[2], matrix[3], matrix[4],
                           matrix[5]);

    // Clip to the box in the form's space.
    clipToBox(box[0], box[1], box[2], box[3]);

    if (group) {
        if (state->blendMode != BlendMode::Normal) {
            state->blendMode = BlendMode::Normal;
            device->onBlendModeChange(state.get());
        }
        if (state->fillOpacity != 1) {
            state->fillOpacity = 1;
            device->onFillOpacityChange(state.get());
        }
        if (state->strokeOpacity != 1) {
            state->strokeOpacity = 1;
            device->onStrokeOpacityChange(state.get());
        }
        device->dropSoftMask(state.get());
        device->beginGroup(state.get(), box, options.blendingSpace, options.isolated,
                           options.knockout, options.softMask);
    }

    double savedAnchor[6];
    for (int i = 0; i < 6; ++i) {
        savedAnchor[i] = anchorMatrix[i];
        anchorMatrix[i] = state->matrix[i];
    }

    interpret(stream, false);

    // States the content saved and left open are restored while the group's
    // own drawing target is still current: restoring them after endGroup
    // would unwind the state saved for the group itself, and the group would
    // be painted without its opacity and blend mode.
    if (group) {
        while (state->hasSaved()) popState();
        device->endGroup(state.get());
    }

    for (int i = 0; i < 6; ++i) anchorMatrix[i] = savedAnchor[i];
    activeParser = outerParser;
    saveDepth = outerSaveDepth;
    ignoredSaves = outerIgnoredSaves;
    closeStateFrame(saved);
    popResources();
    --subContentDepth;

    if (options.softMask) {
        ColorValue none;
        device->applySoftMask(state.get(), box, options.alpha, options.transfer,
                              options.backdrop ? *options.backdrop : none);
    } else if (options.transparencyGroup) {
        device->paintGroup(state.get(), box);
    }
}
