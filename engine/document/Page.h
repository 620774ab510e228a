// One page of a document as the catalog loads it from a leaf of the page
// tree: its number, its inheritable attributes (the five page boxes, the
// rotation, the resources and three further objects) and its unresolved
// "Annots" and "Contents" entries (ISO 32000-1, 7.7.3).
#pragma once

#include <memory>

#include "document/PdfObject.h"
#include "foundation/AbortCallback.h"

class OutputDevice;
class PdfDocument;
enum class PageDrawResult : int;

// A rectangle in default user space units (1/72 inch): lower-left (x1, y1),
// upper-right (x2, y2).
struct PdfRect {
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;

    // Clamps both x coordinates into [other.x1, other.x2] and both y
    // coordinates into [other.y1, other.y2].
    void clipTo(const PdfRect& other);
};

// The resource dictionaries of a page's ancestors in the page tree that a
// node nearer the page replaced with its own "Resources", nearest first. A
// name missing from the page's resources is looked for in them (files
// exist that give a page a few resources of its own and leave its fonts in
// the parent node's). Shared by every node and page below the node that
// made it.
struct InheritedResources {
    InheritedResources(const PdfObject* dict, std::shared_ptr<const InheritedResources> outer);
    // At most this many levels are kept; a page tree is seldom more than a
    // few levels deep.
    static constexpr int maxLevels = 32;
    PdfDict* resources() const { return dictObj.getDict(); }
    PdfObject dictObj;                              // a dictionary
    std::shared_ptr<const InheritedResources> next;  // further up, or null
    int levels;                                     // this one and those above it
};

// The attributes a page node gives its pages. The media box, crop box (with
// its flag), rotation and resources are inherited from the parent node; the
// three further objects belong to the node itself.
class PageAttributes {
public:
    // The attributes of an empty page: all boxes 0 0 50 50, rotation 0, no
    // objects.
    PageAttributes();
    // The attributes of a node dictionary, starting from the parent's (null
    // at the root, where the media box defaults to 0 0 612 792).
    PageAttributes(const PageAttributes* parent, PdfDict* dict);
    ~PageAttributes();
    PageAttributes(const PageAttributes&) = delete;
    PageAttributes& operator=(const PageAttributes&) = delete;

    // Clips the crop, bleed, trim and art boxes to the media box.
    void clipBoxes();

    const PdfRect* mediaBox() const { return &media; }
    const PdfRect* cropBox() const { return &crop; }
    // True when a "CropBox" was read on this node or on an ancestor.
    bool isCropped() const { return haveCropBox; }
    const PdfRect* bleedBox() const { return &bleed; }
    const PdfRect* trimBox() const { return &trim; }
    const PdfRect* artBox() const { return &art; }
    // Degrees, 0..359.
    int rotation() const { return rotate; }
    PdfObject* lastModified() { return &lastModifiedObj; }
    PdfObject* group() { return &groupObj; }
    PdfObject* metadata() { return &metadataObj; }
    // The resource dictionary, or null when there is none.
    PdfDict* resources() const { return resourcesObj.isDict() ? resourcesObj.getDict() : nullptr; }
    // The ancestors' resources that resources() took the place of, nearest
    // first; null when there are none.
    const InheritedResources* inheritedResources() const { return inherited.get(); }

    // Reads dict's key as an array of exactly four numbers into box
    // (normalised so that x1 <= x2 and y1 <= y2). False, with box unchanged,
    // when the value is anything else or the box has no width or no height.
    static bool readBox(PdfDict* dict, const char* key, PdfRect* box);

private:
    PdfRect media;
    PdfRect crop;
    bool haveCropBox;
    PdfRect bleed;
    PdfRect trim;
    PdfRect art;
    int rotate;
    PdfObject lastModifiedObj;
    PdfObject groupObj;
    PdfObject metadataObj;
    PdfObject resourcesObj;
    std::shared_ptr<const InheritedResources> inherited;
};

class Page {
public:
    // A page from its dictionary; takes over attrs. isOk() is false when
    // "Annots" or "Contents" is of a kind a page cannot have.
    Page(PdfDocument* document, int number, PdfDict* dict, PageAttributes* attrs);
    // An empty page: default attributes, no annotations, no contents.
    Page(PdfDocument* document, int number);
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    bool isOk() const { return ok; }
    PdfDocument* document() const { return doc; }
    CrossRefTable* crossRefTable() const { return table; }
    // 1-based.
    int number() const { return num; }
    PageAttributes* attributes() const { return attrs.get(); }
    // Shortcuts to the attributes.
    const PdfRect* mediaBox() const { return attrs->mediaBox(); }
    const PdfRect* cropBox() const { return attrs->cropBox(); }
    bool isCropped() const { return attrs->isCropped(); }
    // True when the crop box, clipped to the media box, has no width or no
    // height (it lies beside the media box): the page has nothing to show.
    // PostScript and EPS write it as an empty page, text as no text, HTML
    // as a page file without picture, and image output leaves it out, as no
    // image can be drawn of it.
    bool hasNoArea() const {
        const PdfRect* crop = cropBox();
        return crop->x2 == crop->x1 || crop->y2 == crop->y1;
    }
    int rotation() const { return attrs->rotation(); }
    PdfDict* resources() const { return attrs->resources(); }
    const InheritedResources* inheritedResources() const { return attrs->inheritedResources(); }
    // The page's "UserUnit": the size of its default user space unit in
    // multiples of 1/72 inch (ISO 32000-1, 14.11.2.1); 1 when the page sets
    // none, or none that is a positive number its boxes can be scaled by.
    double userUnit() const { return unit; }
    // A box scaled by the user unit: its size on paper in 1/72 inch, which
    // is what every output makes of the page (its pixels, its paper, its
    // text coordinates).
    PdfRect scaledBox(const PdfRect* box) const;
    // "Annots" and "Contents" as the dictionary holds them (null, an array
    // or a reference).
    PdfObject* annotations() { return &annots; }
    PdfObject* contents() { return &contentsObj; }

    // Draws the whole page on the device: drawSlice with no slice.
    PageDrawResult draw(OutputDevice* device, double resolutionX, double resolutionY, int rotate,
              bool useMediaBox, bool crop, bool printing, AbortCallback abortCallback,
              void* abortCallbackData);
    // Draws the page, or the slice (device pixels; a negative width or
    // height means the whole page): asks the device, runs the contents
    // through a content interpreter, then draws the annotations allowed in
    // the mode (printing or display), regenerating form-field appearances
    // first when the form asks for it. InPart when the page's work budget
    // left something of it out.
    PageDrawResult drawSlice(OutputDevice* device, double resolutionX, double resolutionY, int rotate,
                   bool useMediaBox, bool crop, int sliceX, int sliceY, int sliceWidth,
                   int sliceHeight, bool printing, AbortCallback abortCallback,
                   void* abortCallbackData);
    // The drawing box (default user space scaled by the user unit) for the
    // resolution, rotation and slice; without a slice and without
    // useMediaBox it is the scaled crop box and *crop is cleared.
    void computeDrawBox(double resolutionX, double resolutionY, int rotate, bool useMediaBox,
                        bool upsideDown, double sliceX, double sliceY, double sliceWidth,
                        double sliceHeight, PdfRect* box, bool* crop) const;

private:
    PdfDocument* doc;
    CrossRefTable* table;
    int num;
    std::unique_ptr<PageAttributes> attrs;
    double unit;
    PdfObject annots;
    PdfObject contentsObj;
    bool ok;
};
