// The operators that set the graphics state.get(), the colour, build and paint
// paths and set the clip (ISO 32000-1, 8.4 to 8.6), the ExtGState operator
// "gs" with transfer functions and soft masks (11.6.5), and the soft-mask
// group run.
#include <cstring>

#include "content/color/ColorSpace.h"
#include "content/color/DeviceColorSpaces.h"
#include "content/color/PatternColorSpace.h"
#include "content/functions/PdfFunction.h"
#include "content/interp/ContentInterpreter.h"
#include "content/interp/ContentArrays.h"
#include "content/interp/ResourceScope.h"
#include "content/pattern/Pattern.h"
#include "content/state/GraphicsState.h"
#include "document/Stream.h"
#include "foundation/EngineError.h"
#include "foundation/Memory.h"
#include "foundation/Saturate.h"


// ---- General state ----

// A save copies the whole graphics state (and the device's), a restore
// frees it: each is charged as two operators (a page of nothing but saves
// and restores took twice as long as one of other operators for the same
// charge). The operator's own charge, made after it runs, stops the page
// once this has spent the budget.
void ContentInterpreter::handleSave(PdfObject*, int) {
    budget->spendStateSave();
    // Saves past the limit are counted, not pushed. With the stack full, three more saves set
    // ignoredSaves to 3, and the next three restores take that back to 0 without popping, so the
    // outer saves still pair with their own restores.
    if (saveDepth >= kMaxSaveDepth) {
        ++ignoredSaves;
        return;
    }
    ++saveDepth;
    pushState();
}

void ContentInterpreter::handleRestore(PdfObject*, int) {
    budget->spendStateSave();
    // Ignored saves are the innermost ones, so they must be used up before a real state is popped.
    // Testing this after the pop would throw away a state that an outer restore still needs.
    if (ignoredSaves > 0) {
        --ignoredSaves;
        return;
    }
    // A surplus restore must not take the count below zero, or later saves could go deeper than
    // kMaxSaveDepth.
    if (saveDepth > 0) --saveDepth;
    popState();
}

void ContentInterpreter::handleConcatMatrix(PdfObject* args, int) {
    double m[6];
    for (int i = 0; i < 6; ++i) m[i] = args[i].getNumber();
    state->concatMatrix(m[0], m[1], m[2], m[3], m[4], m[5]);
    // The matrix has just changed, so what was set up for the font under the old matrix is marked
    // as out of date.
    fontDirty = 1;
    // The device gets both the state, which already holds the combined matrix, and the six numbers
    // of this one step.
    device->onMatrixChange(state.get(), m[0], m[1], m[2], m[3], m[4], m[5]);
}

// Elements that are not numbers are taken as 0.
void ContentInterpreter::setLineDash(PdfArray* dash, double phase) {
    const int count = dash->getLength();
    MemArray<double> values;
    // An empty array allocates nothing: the state gets an empty buffer and a count of 0, which is
    // a solid line.
    if (count > 0) {
        values.reset(static_cast<double*>(memAllocArray(count, sizeof(double))));
        readNumbers(dash, count, values.get());
    }
    // The buffer's ownership moves to the state here, so values must not be read after this line.
    state->setLineDash(std::move(values), count, phase);
    // The device is handed the state and not the new value, so the state has to be updated first.
    // The other setters here keep the same order.
    device->onLineDashChange(state.get());
}

void ContentInterpreter::handleLineDash(PdfObject* args, int) {
    setLineDash(args[0].getArray(), args[1].getNumber());
}

// A flatness out of the int range saturates.
void ContentInterpreter::handleFlatness(PdfObject* args, int) {
    state->flatness = saturatingInt(args[0].getNumber());
    device->onFlatnessChange(state.get());
}

void ContentInterpreter::handleLineJoin(PdfObject* args, int) {
    state->lineJoin = args[0].getInteger();
    device->onLineJoinChange(state.get());
}

void ContentInterpreter::handleLineCap(PdfObject* args, int) {
    state->lineCap = args[0].getInteger();
    device->onLineCapChange(state.get());
}

void ContentInterpreter::handleMiterLimit(PdfObject* args, int) {
    state->miterLimit = args[0].getNumber();
    device->onMiterLimitChange(state.get());
}

void ContentInterpreter::handleLineWidth(PdfObject* args, int) {
    state->lineWidth = args[0].getNumber();
    device->onLineWidthChange(state.get());
}

// The operator is accepted so that it is not taken for an error, but it changes neither the state
// nor the device.
void ContentInterpreter::handleRenderingIntent(PdfObject*, int) {}

// ---- ExtGState ----

void ContentInterpreter::handleExtGState(PdfObject* args, int) {
    // Paid before the lookups: a page that cannot afford them stops at the
    // operator's own charge.
    if (!budget->spendWork(PageWorkBudget::Kind::Operators, PageWorkBudget::kExtGStateWork)) return;
    PdfObject gs;
    // A name that is not found ends the operator with the state unchanged.
    if (!resources->findExtGState(args[0].getName(), &gs, streamPosition())) return;
    if (!gs.isDict()) {
        engineError(ErrorKind::SyntaxError, streamPosition(), "ExtGState '{0:s}' is wrong type",
                    args[0].getName());
        return;
    }
    if (printCommands) {
        std::fputs("  gfx state dict: ", stdout);
        gs.print(stdout);
        std::fputc('\n', stdout);
    }
    PdfDict* dict = gs.getDict();
    PdfObject value;

    // The line parameters act exactly as their operators.
    if (dict->lookup("LW", &value)->isNumber()) handleLineWidth(&value, 1);
    if (dict->lookup("LC", &value)->isInteger()) handleLineCap(&value, 1);
    if (dict->lookup("LJ", &value)->isInteger()) handleLineJoin(&value, 1);
    if (dict->lookup("ML", &value)->isNumber()) handleMiterLimit(&value, 1);
    // The entry is a pair of dash array and phase: [[3 2] 1] gives the dashes 3 and 2 with phase
    // 1. Both parts are fetched and type-checked first, because handleLineDash reads its arguments
    // unchecked.
    if (dict->lookup("D", &value)->isArray() && value.getArray()->getLength() == 2) {
        PdfObject dash[2];
        value.getArray()->get(0, &dash[0]);
        value.getArray()->get(1, &dash[1]);
        if (dash[0].isArray() && dash[1].isNumber()) handleLineDash(dash, 2);
    }
    if (dict->lookup("FL", &value)->isNumber()) handleFlatness(&value, 1);
    // A missing entry keeps the current blend mode silently. One that is present but cannot be
    // parsed is reported and keeps it too.
    if (!dict->lookup("BM", &value)->isNull()) {
        BlendMode mode;
        if (GraphicsState::parseBlendMode(&value, &mode)) {
            state->blendMode = mode;
            device->onBlendModeChange(state.get());
        } else {
            report("Invalid blend mode in ExtGState");
        }
    }
    if (dict->lookup("ca", &value)->isNumber()) {
        const double v = value.getNumber();
        // Opacity is held to the range 0 to 1: 1.5 becomes 1 and -0.2 becomes 0.
        state->fillOpacity = v < 0 ? 0 : v > 1 ? 1 : v;
        device->onFillOpacityChange(state.get());
    }
    if (dict->lookup("CA", &value)->isNumber()) {
        const double v = value.getNumber();
        state->strokeOpacity = v < 0 ? 0 : v > 1 ? 1 : v;
        device->onStrokeOpacityChange(state.get());
    }
    // Remembers whether the dictionary sets the fill overprint itself, since the stroke entry
    // below may also stand in for it.
    bool haveFillOverprint = false;
    if (dict->lookup("op", &value)->isBoolean()) {
        haveFillOverprint = true;
        state->fillOverprint = value.getBoolean();
        device->onFillOverprintChange(state.get());
    }
    if (dict->lookup("OP", &value)->isBoolean()) {
        state->strokeOverprint = value.getBoolean();
        device->onStrokeOverprintChange(state.get());
        // Without "op", "OP" sets both flags. With "op" false and "OP" true, fill stays false and
        // stroke becomes true, so "op" has to be read first.
        if (!haveFillOverprint) {
            state->fillOverprint = value.getBoolean();
            device->onFillOverprintChange(state.get());
        }
    }
    if (dict->lookup("OPM", &value)->isInteger()) {
        state->overprintMode = value.getInteger();
        device->onOverprintModeChange(state.get());
    }
    if (dict->lookup("SA", &value)->isBoolean()) {
        state->strokeAdjust = value.getBoolean();
        device->onStrokeAdjustChange(state.get());
    }
    // Transfer functions are colour-related: a glyph that is a shape only
    // keeps those of the text.
    if (!shapeOnly) {
        const char* key = "TR2";
        // "TR2" wins over "TR". The key is changed along with the value because setTransfer parses
        // single functions through the dictionary and key, and both must name the same entry.
        if (dict->lookup(key, &value)->isNull()) dict->lookup(key = "TR", &value);
        setTransfer(dict, key, &value);
    }
    // With no such entry the lookup leaves a null value, which setSoftMask takes as no change.
    // Removing a mask needs the name None.
    dict->lookup("SMask", &value);
    setSoftMask(&value);
}

void ContentInterpreter::setTransfer(PdfDict* dict, const char* key, PdfObject* value) {
    // The four slots start out null, and handing them over like that is how Default and Identity
    // clear the functions in force.
    RefPtr<PdfFunction> functions[4];
    if (value->isNull()) return;
    if (value->isName("Default") || value->isName("Identity")) {
        state->setTransferFunctions(functions);
        device->onTransferChange(state.get());
        return;
    }
    if (value->isName() || value->isDict() || value->isStream()) {
        // One function for all components goes in slot 0 and the other three stay null. If it does
        // not parse, the functions already in force are kept.
        functions[0] = PdfFunction::parseEntry(dict, key, budget.get());
        if (!functions[0]) return;
        state->setTransferFunctions(functions);
        device->onTransferChange(state.get());
        return;
    }
    if (value->isArray()) {
        PdfArray* array = value->getArray();
        // An array must have exactly four functions, one for each slot. Three or five are reported
        // and change nothing.
        if (array->getLength() != 4) {
            report("Invalid transfer function in ExtGState");
            return;
        }
        // All four are parsed before the state is touched, so a bad fourth element cannot leave a
        // half-replaced set.
        for (int i = 0; i < 4; ++i) {
            functions[i] = PdfFunction::parseElement(array, i, budget.get());
            if (!functions[i]) return;
        }
        state->setTransferFunctions(functions);
        device->onTransferChange(state.get());
        return;
    }
    report("Invalid transfer function in ExtGState");
}

void ContentInterpreter::setSoftMask(PdfObject* value) {
    if (value->isNull()) return;
    if (value->isName("None")) {
        device->dropSoftMask(state.get());
        return;
    }
    if (!value->isDict()) {
        report("Invalid soft mask in ExtGState");
        return;
    }
    PdfDict* mask = value->getDict();
    PdfObject entry;
    // Any other subtype, or none, counts as a luminosity mask: alpha is then false.
    const bool alpha = mask->lookup("S", &entry)->isName("Alpha");

    RefPtr<PdfFunction> transfer;
    // A missing entry, Default and Identity all leave transfer null, which stands for mask values
    // used as they are.
    if (!mask->lookup("TR", &entry)->isNull() && !entry.isName("Default") &&
        !entry.isName("Identity")) {
        transfer = PdfFunction::parseEntry(mask, "TR", budget.get());
        // A mask value is a single number, so the function must take one input and give one
        // output. A function of another shape is reported and dropped, and the mask is still built
        // without it.
        if (transfer && (transfer->getInputCount() != 1 || transfer->getOutputCount() != 1)) {
            transfer.reset();
            report("Invalid transfer function in soft mask in ExtGState");
        } else if (!transfer) {
            report("Invalid transfer function in soft mask in ExtGState");
        }
    }

    ColorValue backdrop;
    const bool haveBackdrop = mask->lookup("BC", &entry)->isArray();
    if (haveBackdrop) {
        PdfArray* bc = entry.getArray();
        // Surplus components are cut off so that the loop stays inside the fixed component array.
        // An element that is not a number leaves its component at its initial value.
        const int n = bc->getLength() < kMaxColorComponents ? bc->getLength()
                                                             : kMaxColorComponents;
        for (int i = 0; i < n; ++i) {
            PdfObject c;
            if (bc->get(i, &c)->isNumber()) backdrop.components[i] = realToComponent(c.getNumber());
        }
    }

    // The group through the interpreter's kept XObjects: a mask set over and
    // over is read once.
    PdfObject groupRef;
    // The raw lookup keeps the reference unresolved: its object number is needed below to detect
    // cycles, and a plain lookup would give just the stream.
    mask->lookupRaw("G", &groupRef);
    PdfObject group;
    resolveXObject(groupRef, &group);
    PdfObject groupDict;
    // The mask needs a stream with a dictionary whose "Group" entry is a dictionary. Otherwise it
    // is reported and the mask in force stays.
    if (!group.isStream() || !group.getStream()->dict() ||
        !group.getStream()->dict()->lookup("Group", &groupDict)->isDict()) {
        report("Invalid soft mask in ExtGState - missing group");
        return;
    }
    RefPtr<ColorSpace> blendingSpace;
    // Without a "CS" entry blendingSpace stays null, and the group is run without a blending space
    // of its own.
    if (!groupDict.getDict()->lookup("CS", &entry)->isNull()) {
        blendingSpace = ColorSpace::parse(&entry, 0, budget.get());
    }
    const bool isolated = groupDict.getDict()->lookup("I", &entry)->isBoolean() &&
                          entry.getBoolean();
    const bool knockout = groupDict.getDict()->lookup("K", &entry)->isBoolean() &&
                          entry.getBoolean();
    // An explicit "BC" takes precedence. Without it the backdrop is the default colour of the
    // blending space, which is why that space is parsed first.
    if (!haveBackdrop && blendingSpace) blendingSpace->getDefaultColor(&backdrop);

    // The group is the same stream object when it is reached again through
    // its own content: such a cycle is cut at once.
    const int groupNumber = groupRef.isRef() ? groupRef.getRefNumber() : -1;
    bool cycle = false;
    // The whole list is searched, not just its last entry, so indirect cycles are caught too. If
    // group 12 sets a mask with group 15, and that one sets a mask with group 12, the list holds
    // 12 and 15 and the third run is skipped.
    for (int n : activeSoftMaskGroups) cycle = cycle || (groupNumber >= 0 && n == groupNumber);
    if (!cycle) {
        // The number must be on the list while the group's content runs and come off right after.
        // If it stayed, a later use of the same mask would be taken for a cycle.
        activeSoftMaskGroups.push_back(groupNumber);
        runSoftMaskGroup(&group, alpha, blendingSpace.get(), isolated, knockout, transfer.get(),
                         backdrop);
        activeSoftMaskGroups.pop_back();
    }
}

void ContentInterpreter::runSoftMaskGroup(PdfObject* groupStream, bool alpha,
                                          ColorSpace* blendingSpace, bool isolated,
                                          bool knockout, PdfFunction* transfer,
                                          const ColorValue& backdrop) {
    // Bounds chains of different groups, which the cycle test does not stop. A run may still start
    // at a depth equal to the limit.
    if (nestingDepth > kMaxSoftMaskDepth) return;
    PdfDict* dict = groupStream->getStream()->dict();
    PdfObject entry;
    // A missing form type or the integer 1 is accepted quietly. Anything else is reported, but the
    // group still runs.
    if (!dict->lookup("FormType", &entry)->isNull() &&
        !(entry.isInteger() && entry.getInteger() == 1)) {
        report("Unknown form type");
    }
    if (!dict->lookup("BBox", &entry)->isArray()) {
        report("Bad form bounding box");
        return;
    }
    double box[4] = {0, 0, 0, 0};
    // At most four numbers are read, to fit the array. A shorter array leaves the remaining values
    // at 0.
    readNumbers(entry.getArray(), entry.getArray()->getLength() < 4 ? entry.getArray()->getLength()
                                                                    : 4, box);
    // Starts as the identity, which is what a group without a matrix gets. A short array
    // overwrites just the front: [2 0 0 2] gives a scale of 2 with no translation.
    double matrix[6] = {1, 0, 0, 1, 0, 0};
    if (dict->lookup("Matrix", &entry)->isArray()) {
        PdfArray* m = entry.getArray();
        readNumbers(m, m->getLength() < 6 ? m->getLength() : 6, matrix);
    }
    PdfObject resourcesObject;
    // The pointer is borrowed from resourcesObject, which therefore has to live until runForm
    // returns. Null means the group has no resources of its own.
    PdfDict* resourceDict =
        dict->lookup("Resources", &resourcesObject)->isDict() ? resourcesObject.getDict() : nullptr;
    ++nestingDepth;
    // The mask's group has colours of its own, also in a glyph that is a
    // shape only.
    const bool outerShapeOnly = shapeOnly;
    shapeOnly = false;
    FormRunOptions options;
    options.transparencyGroup = options.softMask = true;
    // The options hold plain pointers. The blending space, the transfer function and the backdrop
    // belong to setSoftMask, whose locals outlast this call.
    options.blendingSpace = blendingSpace;
    options.isolated = isolated;
    options.knockout = knockout;
    options.alpha = alpha;
    options.transfer = transfer;
    options.backdrop = &backdrop;
    runForm(groupStream, resourceDict, matrix, box, options);
    // The flag and the depth are put back as they were, so content after the mask goes on under
    // the rules it had before.
    shapeOnly = outerShapeOnly;
    --nestingDepth;
}

// ---- Colour ----

void ContentInterpreter::setDeviceColor(bool fill, RefPtr<ColorSpace> space, PdfObject* args,
                                        int count) {
    ColorValue color;
    // The count comes from the operands, so each must be a number and there must be as many as the
    // space has components: one for gray, three for RGB, four for CMYK.
    for (int i = 0; i < count; ++i) color.components[i] = realToComponent(args[i].getNumber());
    if (fill) {
        // A pattern left from before would not belong to the new plain colour, so it is cleared
        // along with the change of space.
        state->setFillPattern(nullptr);
        state->setFillColorSpace(std::move(space));
        // The device hears of the new space before the new colour. During this call the state
        // still holds the old colour, whose components belong to the old space.
        device->onFillColorSpaceChange(state.get());
        state->fillColor = color;
        device->onFillColorChange(state.get());
    } else {
        state->setStrokePattern(nullptr);
        state->setStrokeColorSpace(std::move(space));
        device->onStrokeColorSpaceChange(state.get());
        state->strokeColor = color;
        device->onStrokeColorChange(state.get());
    }
}

void ContentInterpreter::handleFillGray(PdfObject* args, int count) {
    setDeviceColor(true, makeRef<DeviceGrayColorSpace>(), args, count);
}
void ContentInterpreter::handleStrokeGray(PdfObject* args, int count) {
    setDeviceColor(false, makeRef<DeviceGrayColorSpace>(), args, count);
}
void ContentInterpreter::handleFillRgb(PdfObject* args, int count) {
    setDeviceColor(true, makeRef<DeviceRgbColorSpace>(), args, count);
}
void ContentInterpreter::handleStrokeRgb(PdfObject* args, int count) {
    setDeviceColor(false, makeRef<DeviceRgbColorSpace>(), args, count);
}
void ContentInterpreter::handleFillCmyk(PdfObject* args, int count) {
    setDeviceColor(true, makeRef<DeviceCmykColorSpace>(), args, count);
}
void ContentInterpreter::handleStrokeCmyk(PdfObject* args, int count) {
    setDeviceColor(false, makeRef<DeviceCmykColorSpace>(), args, count);
}

void ContentInterpreter::setColorSpace(bool fill, PdfObject* name) {
    if (fill) {
        // The pattern is cleared before the space is parsed. If parsing fails, the pattern is gone
        // but the old space and colour remain.
        state->setFillPattern(nullptr);
    } else {
        state->setStrokePattern(nullptr);
    }
    PdfObject found;
    resources->findColorSpace(name->getName(), &found);
    // The resources are asked first. A name they do not hold, such as DeviceRGB, is parsed as a
    // colour space itself.
    RefPtr<ColorSpace> space = ColorSpace::parse(found.isNull() ? name : &found, 0, budget.get());
    if (!space) {
        report(fill ? "Bad color space (fill)" : "Bad color space (stroke)");
        return;
    }
    if (fill) {
        state->setFillColorSpace(std::move(space));
        device->onFillColorSpaceChange(state.get());
        // A new space starts with its default colour, as the old components may not fit it. It is
        // read through the state because the local reference was moved away above.
        state->fillColorSpace->getDefaultColor(&state->fillColor);
        device->onFillColorChange(state.get());
    } else {
        state->setStrokeColorSpace(std::move(space));
        device->onStrokeColorSpaceChange(state.get());
        state->strokeColorSpace->getDefaultColor(&state->strokeColor);
        device->onStrokeColorChange(state.get());
    }
}

void ContentInterpreter::handleFillColorSpace(PdfObject* args, int) { setColorSpace(true, args); }
void ContentInterpreter::handleStrokeColorSpace(PdfObject* args, int) {
    setColorSpace(false, args);
}

void ContentInterpreter::setColor(bool fill, PdfObject* args, int count) {
    ColorSpace* space = fill ? state->fillColorSpace.get() : state->strokeColorSpace.get();
    // The count must match the space in force: three operands in a CMYK space are reported, and
    // the old colour and pattern stay.
    if (!space || count != space->getComponentCount()) {
        report(fill ? "Incorrect number of arguments in 'sc' command"
                    : "Incorrect number of arguments in 'SC' command");
        return;
    }
    ColorValue color;
    for (int i = 0; i < count; ++i) color.components[i] = realToComponent(args[i].getNumber());
    if (fill) {
        state->setFillPattern(nullptr);
        state->fillColor = color;
        device->onFillColorChange(state.get());
    } else {
        state->setStrokePattern(nullptr);
        state->strokeColor = color;
        device->onStrokeColorChange(state.get());
    }
}

void ContentInterpreter::handleFillColor(PdfObject* args, int count) { setColor(true, args, count); }
void ContentInterpreter::handleStrokeColor(PdfObject* args, int count) {
    setColor(false, args, count);
}

void ContentInterpreter::setColorN(bool fill, PdfObject* args, int count) {
    ColorSpace* space = fill ? state->fillColorSpace.get() : state->strokeColorSpace.get();
    const char* message = fill ? "Incorrect number of arguments in 'scn' command"
                               : "Incorrect number of arguments in 'SCN' command";
    if (!space) return;
    ColorValue color;
    auto component = [](const PdfObject& arg) {
        // Operands may be names here, so each is checked. One that is not a number counts as 0.
        return arg.isNumber() ? realToComponent(arg.getNumber()) : 0;
    };
    if (space->getMode() == ColorSpaceMode::Pattern) {
        if (count == 0) return;
        // More than one operand means a pattern painted in a given colour: the last is the
        // pattern's name and those before it are components of the underlying space. With RGB
        // underneath there must be four operands, three numbers and the name.
        if (count > 1) {
            ColorSpace* under = static_cast<PatternColorSpace*>(space)->getUnderlying();
            if (!under || under->getComponentCount() != count - 1) {
                report(message);
                return;
            }
            for (int i = 0; i < count - 1 && i < kMaxColorComponents; ++i) {
                color.components[i] = component(args[i]);
            }
            // This colour is stored before the pattern is looked up, so it stays changed even if
            // the name is not found.
            if (fill) {
                state->fillColor = color;
                device->onFillColorChange(state.get());
            } else {
                state->strokeColor = color;
                device->onStrokeColorChange(state.get());
            }
        }
        if (args[count - 1].isName()) {
            // A shading pattern's shading is parsed at each use, paid for as
            // it goes: a page that cannot pay gets none, and has stopped.
            RefPtr<Pattern> pattern = resources->findPattern(args[count - 1].getName(),
                                                             streamPosition(), budget.get());
            // A null pattern has two causes. With the budget spent the stop is reported; otherwise
            // the pattern was not found or not usable, and the one in force is kept.
            if (!pattern && budget->workSpent()) {
                reportStop();
                return;
            }
            if (pattern) {
                if (fill) {
                    // There is no device call here: paintPath sees that the space is a pattern
                    // space and takes the pattern route when it paints.
                    state->setFillPattern(std::move(pattern));
                } else {
                    state->setStrokePattern(std::move(pattern));
                }
            }
        }
        return;
    }
    if (count != space->getComponentCount()) {
        report(message);
        return;
    }
    for (int i = 0; i < count && i < kMaxColorComponents; ++i) color.components[i] = component(args[i]);
    if (fill) {
        // Outside a pattern space the colour is plain, so a leftover pattern is removed before the
        // colour is set.
        state->setFillPattern(nullptr);
        state->fillColor = color;
        device->onFillColorChange(state.get());
    } else {
        state->setStrokePattern(nullptr);
        state->strokeColor = color;
        device->onStrokeColorChange(state.get());
    }
}

void ContentInterpreter::handleFillColorN(PdfObject* args, int count) {
    setColorN(true, args, count);
}
void ContentInterpreter::handleStrokeColorN(PdfObject* args, int count) {
    setColorN(false, args, count);
}

// ---- Path construction ----

void ContentInterpreter::handleMoveTo(PdfObject* args, int) {
    // Path operators overwrite the current point in the state. The text position is kept before
    // that happens, and finishPath puts it back.
    keepTextPositionForPath();
    const double x = args[0].getNumber(), y = args[1].getNumber();
    state->currentX = x;
    state->currentY = y;
    state->getPath()->moveTo(x, y);
}

void ContentInterpreter::handleLineTo(PdfObject* args, int) {
    keepTextPositionForPath();
    // A line needs a starting point. Without one it is reported and skipped, leaving both the path
    // and the current point alone.
    if (!state->getPath()->hasCurrentPoint()) {
        report("No current point in lineto");
        return;
    }
    const double x = args[0].getNumber(), y = args[1].getNumber();
    state->currentX = x;
    state->currentY = y;
    state->getPath()->lineTo(x, y);
}

// A curve segment from the current point; the endpoint becomes current.
void ContentInterpreter::appendCurve(const char* noPointMessage, double x1, double y1, double x2,
                                     double y2, double x3, double y3) {
    if (!state->getPath()->hasCurrentPoint()) {
        report(noPointMessage);
        return;
    }
    // The path and the state each hold a current point, so both must move to the endpoint.
    // handleCurveToFromCurrent reads the state's copy as its first control point.
    state->getPath()->curveTo(x1, y1, x2, y2, x3, y3);
    state->currentX = x3;
    state->currentY = y3;
}

void ContentInterpreter::handleCurveTo(PdfObject* a, int) {
    keepTextPositionForPath();
    appendCurve("No current point in curveto", a[0].getNumber(), a[1].getNumber(),
                a[2].getNumber(), a[3].getNumber(), a[4].getNumber(), a[5].getNumber());
}

void ContentInterpreter::handleCurveToFromCurrent(PdfObject* a, int) {
    keepTextPositionForPath();
    // The current point doubles as the first control point. From (10, 10), the operands 20 30 40
    // 10 give the control points (10, 10) and (20, 30) and the endpoint (40, 10).
    appendCurve("No current point in curveto1", state->currentX, state->currentY,
                a[0].getNumber(), a[1].getNumber(), a[2].getNumber(), a[3].getNumber());
}

void ContentInterpreter::handleCurveToToEnd(PdfObject* a, int) {
    keepTextPositionForPath();
    // The last pair is passed twice, as second control point and as endpoint.
    appendCurve("No current point in curveto2", a[0].getNumber(), a[1].getNumber(),
                a[2].getNumber(), a[3].getNumber(), a[2].getNumber(), a[3].getNumber());
}

void ContentInterpreter::handleRectangle(PdfObject* args, int) {
    keepTextPositionForPath();
    const double x = args[0].getNumber(), y = args[1].getNumber();
    const double w = args[2].getNumber(), h = args[3].getNumber();
    GraphicsPath* path = state->getPath();
    // The rectangle begins a subpath of its own, so it needs no current point. Operands 10 20 30
    // 40 give the corners (10, 20), (40, 20), (40, 60) and (10, 60). A negative width or height is
    // not normalised; it just reverses the direction of the outline.
    path->moveTo(x, y);
    path->lineTo(x + w, y);
    path->lineTo(x + w, y + h);
    path->lineTo(x, y + h);
    path->closePath();
    moveCurrentPointToPathEnd();
}

void ContentInterpreter::handleClosePath(PdfObject*, int) {
    keepTextPositionForPath();
    GraphicsPath* path = state->getPath();
    if (!path->hasCurrentPoint()) {
        report("No current point in closepath");
        return;
    }
    path->closePath();
    // Closing moves the path's own current point, so the state's copy has to be brought in line
    // for operators that read it.
    moveCurrentPointToPathEnd();
}

// ---- Painting and clipping ----

void ContentInterpreter::paintPath(int fillRule, bool strokeIt, bool closeFirst) {
    GraphicsPath* path = state->getPath();
    if (!path->hasCurrentPoint()) return;
    // A path that has a current point but no subpaths paints nothing, yet it still goes through
    // finishPath to be cleared.
    if (path->hasSubpaths()) {
        // Closing comes before both fill and stroke, so the stroke includes the closing segment.
        if (closeFirst) {
            path->closePath();
            moveCurrentPointToPathEnd();
        }
        // A singular or non-finite matrix flattens the path to a line or a
        // point, or to NaN: nothing is painted, though a clip still applies.
        if (contentVisible && state->isInvertible()) {
            // The rule is 0 for no fill, 1 for nonzero winding and 2 for even-odd. The fill comes
            // before the stroke, so the stroke lies on top.
            if (fillRule != 0) {
                if (state->fillColorSpace &&
                    state->fillColorSpace->getMode() == ColorSpaceMode::Pattern) {
                    fillWithPattern(fillRule == 2);
                } else if (fillRule == 2) {
                    device->fillEvenOdd(state.get());
                } else {
                    device->fill(state.get());
                }
            }
            if (strokeIt) {
                if (state->strokeColorSpace &&
                    state->strokeColorSpace->getMode() == ColorSpaceMode::Pattern) {
                    strokeWithPattern();
                } else {
                    device->stroke(state.get());
                }
            }
        }
    }
    // The clip is applied after painting: the path is painted under the old clip, and the new one
    // affects what follows.
    finishPath();
}

void ContentInterpreter::finishPath() {
    if (state->getPath()->hasCurrentPoint() && pendingClip != PendingClipNone) {
        // Both the state's clip bounds and the device's clip are narrowed, and both need the path,
        // so this must come before clearPath.
        state->clipToPathBounds();
        if (pendingClip == PendingClipNonZero) {
            device->clip(state.get());
        } else {
            device->clipEvenOdd(state.get());
        }
    }
    // The request is for one path. It is reset even when there was no current point to clip with,
    // so it cannot carry over to a later path.
    pendingClip = PendingClipNone;
    state->clearPath();
    // The path is finished, so the current point goes back to the text position kept when its
    // construction began.
    if (textPositionKept) restoreKeptTextPosition();
}

// Ends the path unpainted, which is the usual way to set a clip without drawing anything.
void ContentInterpreter::handleEndPath(PdfObject*, int) { finishPath(); }
void ContentInterpreter::handleStroke(PdfObject*, int) { paintPath(0, true, false); }
void ContentInterpreter::handleCloseStroke(PdfObject*, int) { paintPath(0, true, true); }
void ContentInterpreter::handleFill(PdfObject*, int) { paintPath(1, false, false); }
void ContentInterpreter::handleEvenOddFill(PdfObject*, int) { paintPath(2, false, false); }
void ContentInterpreter::handleFillStroke(PdfObject*, int) { paintPath(1, true, false); }
void ContentInterpreter::handleEvenOddFillStroke(PdfObject*, int) { paintPath(2, true, false); }
void ContentInterpreter::handleCloseFillStroke(PdfObject*, int) { paintPath(1, true, true); }
void ContentInterpreter::handleCloseEvenOddFillStroke(PdfObject*, int) {
    paintPath(2, true, true);
}
// Clipping operators just record the wish; finishPath carries it out at the next painting or
// end-path operator. If both kinds are given for one path, the later one counts.
void ContentInterpreter::handleClip(PdfObject*, int) { pendingClip = PendingClipNonZero; }
void ContentInterpreter::handleEvenOddClip(PdfObject*, int) { pendingClip = PendingClipEvenOdd; }
