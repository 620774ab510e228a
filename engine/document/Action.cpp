/*
 * Turns PDF action dictionaries and destination values into typed objects. Action::parse chooses
 * the class by the dictionary's "S" name and passes the looked-up entries to its constructor. A
 * constructor returns no status: on unusable input it leaves its members unset, and isOk() derives
 * the verdict from them. The two parse functions discard an object that is not ok, so their
 * callers get either a complete action or null. GoTo and GoToR share the destination reader; GoToR
 * and Launch share the file name conversion.
 */
#include "document/Action.h"

#include <climits>
#include <cstring>

#include "foundation/ByteString.h"
#include "foundation/EngineError.h"

namespace {

// The destination of a GoTo or GoToR action: an explicit destination array
// (kept only when it is complete), or a named destination given as a name or
// a string.
void readDestinationValue(PdfObject* value, std::unique_ptr<Destination>* dest,
                          std::unique_ptr<ByteString>* namedDest) {
    // Both outputs are cleared first, so at most one is set on return. Neither is set for an
    // incomplete array or an unsupported kind, which is what the callers' isOk() tests.
    dest->reset();
    namedDest->reset();
    if (value->isName()) {
        *namedDest = std::make_unique<ByteString>(value->getName());
    } else if (value->isString()) {
        *namedDest = value->getString()->copy();
    } else if (value->isArray()) {
        auto d = std::make_unique<Destination>(value->getArray());
        if (d->isOk()) *dest = std::move(d);
    } else {
        engineError(ErrorKind::SyntaxWarning, -1, "Illegal annotation destination");
    }
}

// Plain range tests do not depend on the locale and accept negative char values, for which isalpha
// is undefined.
bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// ---- Destination ----

bool Destination::readNumber(PdfArray* array, int i, double* value) {
    // On failure value stays untouched, so the member it points to keeps the 0 set by the
    // constructor.
    PdfObject obj;
    array->get(i, &obj);
    if (!obj.isNumber()) {
        return false;
    }
    *value = obj.getNumber();
    return true;
}

// ok starts false and becomes true in the last statement, so any early return marks the
// destination as unusable.
Destination::Destination(PdfArray* array)
    : destKind(DestinationKind::XYZ),
      pageIsRef(false),
      leftValue(0),
      bottomValue(0),
      rightValue(0),
      topValue(0),
      zoomValue(0),
      changeLeft(false),
      changeTop(false),
      changeZoom(false),
      ok(false) {
    page.number = 0;
    const int length = array->getLength();
    if (length < 2) {
        engineError(ErrorKind::SyntaxWarning, -1, "Annotation destination array is too short");
        return;
    }

    // Element 0: a page index counting from 0, or the page object.
    PdfObject obj;
    // Read raw because a page object is identified by its reference, which has to be stored as
    // such.
    array->getRaw(0, &obj);
    // INT_MAX is excluded because the step to a 1-based number would overflow. Index 0 becomes
    // page 1.
    if (obj.isInteger() && obj.getInteger() < INT_MAX) {
        pageIsRef = false;
        page.number = obj.getInteger() + 1;
    } else if (obj.isRef()) {
        pageIsRef = true;
        page.ref = obj.getRef();
    } else {
        engineError(ErrorKind::SyntaxWarning, -1, "Bad annotation destination");
        return;
    }
    obj.free();

    array->get(1, &obj);
    // The position in this table is cast to DestinationKind below, so the order must match the
    // enumerators: "FitR" is at index 4 and FitR is 4.
    static const char* const kindNames[8] = {"XYZ",  "Fit",  "FitH",  "FitV",
                                             "FitR", "FitB", "FitBH", "FitBV"};
    int kindIndex = -1;
    if (obj.isName()) {
        for (int i = 0; i < 8; ++i) {
            if (obj.isName(kindNames[i])) {
                kindIndex = i;
                break;
            }
        }
    }
    obj.free();
    if (kindIndex < 0) {
        engineError(ErrorKind::SyntaxWarning, -1, "Unknown annotation destination type");
        return;
    }
    destKind = static_cast<DestinationKind>(kindIndex);

    switch (destKind) {
        case DestinationKind::XYZ: {
            double* values[3] = {&leftValue, &topValue, &zoomValue};
            bool* changes[3] = {&changeLeft, &changeTop, &changeZoom};
            for (int i = 0; i < 3; ++i) {
                PdfObject element;
                // The length test comes first so that no element past the end is read. A missing
                // or null entry means "keep the current value": [0 /XYZ null 700] sets top to 700
                // and leaves changeLeft and changeZoom false.
                if (length <= 2 + i || array->get(2 + i, &element)->isNull()) {
                    *changes[i] = false;
                } else if (element.isNumber()) {
                    *values[i] = element.getNumber();
                    *changes[i] = true;
                } else {
                    engineError(ErrorKind::SyntaxWarning, -1,
                                "Bad annotation destination position");
                    return;
                }
            }
            break;
        }
        case DestinationKind::Fit:
        case DestinationKind::FitB:
            break;
        case DestinationKind::FitH:
        case DestinationKind::FitBH:
        case DestinationKind::FitV:
        case DestinationKind::FitBV: {
            if (length < 3) {
                engineError(ErrorKind::SyntaxWarning, -1,
                            "Annotation destination array is too short");
                return;
            }
            // The horizontal kinds carry a top coordinate, the vertical ones a left coordinate;
            // one branch serves all four through these pointers.
            const bool horizontal =
                destKind == DestinationKind::FitH || destKind == DestinationKind::FitBH;
            double* value = horizontal ? &topValue : &leftValue;
            bool* change = horizontal ? &changeTop : &changeLeft;
            PdfObject element;
            array->get(2, &element);
            if (element.isNumber()) {
                *value = element.getNumber();
                *change = true;
            } else if (element.isNull()) {
                *change = false;
            } else {
                engineError(ErrorKind::SyntaxWarning, -1, "Bad annotation destination position");
                // A value of the wrong type does not reject the destination, unlike in the XYZ
                // case: it falls back to showing the whole page and still ends up ok.
                destKind = DestinationKind::Fit;
            }
            break;
        }
        case DestinationKind::FitR: {
            // Page, kind and four coordinates make six elements.
            if (length < 6) {
                engineError(ErrorKind::SyntaxWarning, -1,
                            "Annotation destination array is too short");
                return;
            }
            double* values[4] = {&leftValue, &bottomValue, &rightValue, &topValue};
            for (int i = 0; i < 4; ++i) {
                if (!readNumber(array, 2 + i, values[i])) {
                    engineError(ErrorKind::SyntaxWarning, -1,
                                "Bad annotation destination position");
                    // One bad coordinate, null included, turns the rectangle into Fit. The loop
                    // still reads the rest, but a Fit destination does not use them.
                    destKind = DestinationKind::Fit;
                }
            }
            break;
        }
    }
    ok = true;
}

// ---- Action ----

Action::~Action() {}

// The looked-up objects are locals that end with this call, so the constructors copy the strings
// and names they keep.
Action* Action::parse(PdfObject* action, const ByteString* baseUri) {
    if (!action->isDict()) {
        engineError(ErrorKind::SyntaxWarning, -1, "Bad annotation action");
        return nullptr;
    }
    PdfDict* dict = action->getDict();
    PdfObject type;
    if (!dict->lookup("S", &type)->isName()) {
        engineError(ErrorKind::SyntaxWarning, -1, "Bad annotation action");
        return nullptr;
    }

    std::unique_ptr<Action> result;
    PdfObject a;
    PdfObject b;
    if (type.isName("GoTo")) {
        dict->lookup("D", &a);
        result = std::make_unique<GoToAction>(&a);
    } else if (type.isName("GoToR")) {
        dict->lookup("F", &a);
        dict->lookup("D", &b);
        result = std::make_unique<GoToRemoteAction>(&a, &b);
    } else if (type.isName("Launch")) {
        result = std::make_unique<LaunchAction>(action);
    } else if (type.isName("URI")) {
        dict->lookup("URI", &a);
        result = std::make_unique<UriAction>(&a, baseUri);
    } else if (type.isName("Named")) {
        dict->lookup("N", &a);
        result = std::make_unique<NamedAction>(&a);
    } else if (type.isName("Movie")) {
        // Looked up raw because MovieAction stores the annotation's reference, not its content.
        dict->lookupRaw("Annot", &a);
        dict->lookup("T", &b);
        result = std::make_unique<MovieAction>(&a, &b);
    } else {
        // An unrecognised type still yields an object, which carries the type name, so null is
        // left to mean a malformed or incomplete action.
        result = std::make_unique<UnknownAction>(type.getName());
    }
    // release() passes ownership to the caller; a rejected action is deleted with result.
    return result->isOk() ? result.release() : nullptr;
}

GoToAction* Action::parseDestination(PdfObject* dest) {
    auto action = std::make_unique<GoToAction>(dest);
    return action->isOk() ? action.release() : nullptr;
}

// In a dictionary "DOS" takes precedence over "F". The name is a copy, so the rewriting below does
// not alter the document's string.
std::unique_ptr<ByteString> Action::fileSpecName(PdfObject* fileSpec) {
    std::unique_ptr<ByteString> name;
    if (fileSpec->isString()) {
        name = fileSpec->getString()->copy();
    } else if (fileSpec->isDict()) {
        PdfObject obj;
        if (fileSpec->getDict()->lookup("DOS", &obj)->isString()) {
            name = obj.getString()->copy();
        } else if (fileSpec->getDict()->lookup("F", &obj)->isString()) {
            name = obj.getString()->copy();
        }
    }
    if (!name) {
        engineError(ErrorKind::SyntaxWarning, -1, "Illegal file spec in link");
        return nullptr;
    }

    // A PDF file name in the syntax of ISO 32000-1, 7.11.2, into a Windows
    // path: "/c/dir" is "c:\dir", "/server/share" is "\\server\share", "\/"
    // is an escaped slash.
    int i = 0;
    if (name->length() >= 1 && name->byteAt(0) == '/') {
        const int n = name->length();
        if (n >= 2 && name->byteAt(1) == '/') {
            // A doubled leading slash stands for a path without a drive: "//dir/f" becomes
            // "/dir/f", and the loop from 0 makes it "\dir\f".
            name->erase(0, 1);
            i = 0;
        } else if (n >= 2 && isAsciiLetter(name->byteAt(1)) &&
                   (n == 2 || name->byteAt(2) == '/')) {
            // The drive letter moves over the slash and the colon takes its old place, so the
            // length is unchanged: "/c/dir" becomes "c:/dir", and the loop converts the rest from
            // index 2.
            name->setByteAt(0, name->byteAt(1));
            name->setByteAt(1, ':');
            i = 2;
        } else {
            // A first component counts as a server only if an unescaped slash follows it.
            // "/server/share" gets two leading backslashes, while "/file" has no such slash and
            // simply becomes "\file".
            bool separator = false;
            for (int j = 2; j < n; ++j) {
                if (name->byteAt(j) == '/' && name->byteAt(j - 1) != '\\') {
                    separator = true;
                    break;
                }
            }
            if (separator) {
                name->setByteAt(0, '\\');
                name->insertChar(0, '\\');
                i = 2;
            }
        }
    }
    // The length is read again on each pass because erase shortens the name. "a\/b/c" becomes
    // "a/b\c": after the erase the kept slash is at i, and the increment steps past it before it
    // could be converted.
    for (; i < name->length(); ++i) {
        const char c = name->byteAt(i);
        if (c == '/') {
            name->setByteAt(i, '\\');
        } else if (c == '\\' && i + 1 < name->length() && name->byteAt(i + 1) == '/') {
            // Escaped slash: drop the backslash, keep the slash, and go on
            // after it.
            name->erase(i, 1);
        }
    }
    return name;
}

// ---- GoToAction ----

GoToAction::GoToAction(PdfObject* destValue) {
    readDestinationValue(destValue, &dest, &namedDest);
}

GoToAction::~GoToAction() = default;

// ---- GoToRemoteAction ----

GoToRemoteAction::GoToRemoteAction(PdfObject* file, PdfObject* destValue) {
    fileName = Action::fileSpecName(file);
    // Without a file the action cannot be ok, so the destination is not parsed.
    if (!fileName) {
        return;
    }
    readDestinationValue(destValue, &dest, &namedDest);
}

GoToRemoteAction::~GoToRemoteAction() = default;

// ---- LaunchAction ----

LaunchAction::LaunchAction(PdfObject* action) {
    PdfDict* dict = action->getDict();
    PdfObject file;
    // A non-null "F" decides the outcome: if it gives no usable name, "Win" is not tried and the
    // action is rejected.
    if (!dict->lookup("F", &file)->isNull()) {
        fileName = Action::fileSpecName(&file);
        return;
    }
    PdfObject win;
    if (dict->lookup("Win", &win)->isDict()) {
        PdfObject obj;
        win.getDict()->lookup("F", &obj);
        fileName = Action::fileSpecName(&obj);
        // obj can be reused because fileName holds its own copy. The parameters are optional;
        // isOk() does not look at them.
        if (win.getDict()->lookup("P", &obj)->isString()) {
            params = obj.getString()->copy();
        }
    } else {
        engineError(ErrorKind::SyntaxWarning, -1, "Bad launch-type link action");
    }
}

LaunchAction::~LaunchAction() = default;

// ---- UriAction ----

UriAction::UriAction(PdfObject* uri, const ByteString* baseUri) {
    if (!uri->isString()) {
        engineError(ErrorKind::SyntaxWarning, -1, "Illegal URI-type link");
        return;
    }
    const ByteString* text = uri->getString();
    const int n = text->length();
    // Whichever of '/' and ':' comes first decides. A colon first means the text starts with a
    // scheme, as in "mailto:x"; in "a/b:c" the slash comes first, so the text counts as relative.
    int separator = -1;
    for (int i = 0; i < n; ++i) {
        if (text->byteAt(i) == '/' || text->byteAt(i) == ':') {
            separator = i;
            break;
        }
    }
    if (separator >= 0 && text->byteAt(separator) == ':') {
        uriText = text->copy();
    } else if (text->compareCStringN("www.", 4) == 0) {
        uriText = std::make_unique<ByteString>("http://");
        uriText->appendString(*text);
    } else if (baseUri && baseUri->length() > 0) {
        uriText = baseUri->copy();
        const char last = baseUri->byteAt(baseUri->length() - 1);
        // Base and text are joined by one slash: "base" with "/a" and "base/" with "a" both give
        // "base/a". After a '?' no slash is added, so a query can continue directly.
        if (last != '/' && last != '?') {
            uriText->appendChar('/');
        }
        if (n > 0 && text->byteAt(0) == '/') {
            uriText->appendBytes(text->cString() + 1, n - 1);
        } else {
            uriText->appendString(*text);
        }
    } else {
        // With no base the relative text is kept as it is, and the action still counts as ok.
        uriText = text->copy();
    }
}

UriAction::~UriAction() = default;

// ---- NamedAction ----

NamedAction::NamedAction(PdfObject* name) {
    // Any other kind leaves actionName null without a message, and parse then returns null.
    if (name->isName()) {
        actionName = std::make_unique<ByteString>(name->getName());
    }
}

NamedAction::~NamedAction() = default;

// ---- MovieAction ----

MovieAction::MovieAction(PdfObject* annot, PdfObject* title) {
    // Number -1 marks "no reference" for isOk(). The title is read only when there is no
    // reference, so at most one of the two is set.
    annotRef = {-1, -1};
    if (annot->isRef()) {
        annotRef = annot->getRef();
    } else if (title->isString()) {
        titleText = title->getString()->copy();
    } else {
        engineError(ErrorKind::SyntaxError, -1,
                    "Movie action is missing both the Annot and T keys");
    }
}

MovieAction::~MovieAction() = default;

// ---- UnknownAction ----

UnknownAction::UnknownAction(const char* type) : actionType(std::make_unique<ByteString>(type)) {}

UnknownAction::~UnknownAction() = default;
