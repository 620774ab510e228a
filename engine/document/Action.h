// Link actions and explicit destinations (ISO 32000-1, 12.3.2 and 12.6):
// what a navigation element does when activated. Actions are parsed from
// action dictionaries and destination values; incomplete ones are rejected.
// Nothing here executes an action.
#pragma once

#include <memory>

#include <cstdint>

#include "document/PdfObject.h"

class ByteString;

enum class ActionKind : int32_t {
    GoTo = 0,
    GoToRemote = 1,
    Launch = 2,
    Uri = 3,
    Named = 4,
    Movie = 5,
    Unknown = 6,
};

enum class DestinationKind : int32_t {
    XYZ = 0,
    Fit = 1,
    FitH = 2,
    FitV = 3,
    FitR = 4,
    FitB = 5,
    FitBH = 6,
    FitBV = 7,
};

// An explicit destination: a page (a number or the page object's reference)
// and a view.
class Destination {
public:
    // Parses a destination array.
    explicit Destination(PdfArray* array);

    bool isOk() const { return ok; }
    DestinationKind kind() const { return destKind; }
    bool isPageRef() const { return pageIsRef; }
    // 1-based page number (meaningful when !isPageRef()).
    int pageNumber() const { return page.number; }
    // The page object's reference (meaningful when isPageRef()).
    ObjectRef pageRef() const { return page.ref; }
    double left() const { return leftValue; }
    double bottom() const { return bottomValue; }
    double right() const { return rightValue; }
    double top() const { return topValue; }
    double zoom() const { return zoomValue; }
    bool changesLeft() const { return changeLeft; }
    bool changesTop() const { return changeTop; }
    bool changesZoom() const { return changeZoom; }

private:
    // Reads element i as a number into value; false when it is not one.
    static bool readNumber(PdfArray* array, int i, double* value);

    DestinationKind destKind;
    bool pageIsRef;
    union {
        int number;
        ObjectRef ref;
    } page;
    double leftValue;
    double bottomValue;
    double rightValue;
    double topValue;
    double zoomValue;
    bool changeLeft;
    bool changeTop;
    bool changeZoom;
    bool ok;
};

class GoToAction;

class Action {
public:
    virtual ~Action();
    virtual bool isOk() const = 0;
    virtual ActionKind kind() const = 0;

    // The action of an action dictionary, or null when it is not one or is
    // incomplete. baseUri (may be null) completes relative URIs. The caller
    // owns the result.
    static Action* parse(PdfObject* action, const ByteString* baseUri);
    // A GoTo action to a destination value (an array, a name or a string),
    // or null.
    static GoToAction* parseDestination(PdfObject* dest);
    // The file name of a file reference (a string, or a dictionary's
    // "DOS" or "F" string) rewritten into a Windows path; null when there is
    // none.
    static std::unique_ptr<ByteString> fileSpecName(PdfObject* fileSpec);
};

class GoToAction : public Action {
public:
    explicit GoToAction(PdfObject* dest);
    ~GoToAction() override;
    bool isOk() const override { return dest || namedDest; }
    ActionKind kind() const override { return ActionKind::GoTo; }
    const Destination* destination() const { return dest.get(); }
    const ByteString* namedDestination() const { return namedDest.get(); }

private:
    std::unique_ptr<Destination> dest;
    std::unique_ptr<ByteString> namedDest;
};

class GoToRemoteAction : public Action {
public:
    GoToRemoteAction(PdfObject* file, PdfObject* dest);
    ~GoToRemoteAction() override;
    bool isOk() const override { return fileName && (dest || namedDest); }
    ActionKind kind() const override { return ActionKind::GoToRemote; }
    const ByteString* file() const { return fileName.get(); }
    const Destination* destination() const { return dest.get(); }
    const ByteString* namedDestination() const { return namedDest.get(); }

private:
    std::unique_ptr<ByteString> fileName;
    std::unique_ptr<Destination> dest;
    std::unique_ptr<ByteString> namedDest;
};

class LaunchAction : public Action {
public:
    explicit LaunchAction(PdfObject* action);
    ~LaunchAction() override;
    bool isOk() const override { return fileName != nullptr; }
    ActionKind kind() const override { return ActionKind::Launch; }
    const ByteString* file() const { return fileName.get(); }
    const ByteString* parameters() const { return params.get(); }

private:
    std::unique_ptr<ByteString> fileName;
    std::unique_ptr<ByteString> params;
};

class UriAction : public Action {
public:
    UriAction(PdfObject* uri, const ByteString* baseUri);
    ~UriAction() override;
    bool isOk() const override { return uriText != nullptr; }
    ActionKind kind() const override { return ActionKind::Uri; }
    const ByteString* uri() const { return uriText.get(); }

private:
    std::unique_ptr<ByteString> uriText;
};

class NamedAction : public Action {
public:
    explicit NamedAction(PdfObject* name);
    ~NamedAction() override;
    bool isOk() const override { return actionName != nullptr; }
    ActionKind kind() const override { return ActionKind::Named; }
    const ByteString* name() const { return actionName.get(); }

private:
    std::unique_ptr<ByteString> actionName;
};

class MovieAction : public Action {
public:
    MovieAction(PdfObject* annot, PdfObject* title);
    ~MovieAction() override;
    bool isOk() const override { return annotRef.number >= 0 || titleText; }
    ActionKind kind() const override { return ActionKind::Movie; }
    // Object number -1 when there is none.
    ObjectRef annotationRef() const { return annotRef; }
    const ByteString* title() const { return titleText.get(); }

private:
    ObjectRef annotRef;
    std::unique_ptr<ByteString> titleText;
};

class UnknownAction : public Action {
public:
    explicit UnknownAction(const char* type);
    ~UnknownAction() override;
    bool isOk() const override { return actionType != nullptr; }
    ActionKind kind() const override { return ActionKind::Unknown; }
    const ByteString* type() const { return actionType.get(); }

private:
    std::unique_ptr<ByteString> actionType;
};
