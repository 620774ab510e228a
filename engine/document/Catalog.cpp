/*
 * Opens a document's catalog, serves its pages by number and collects its embedded files. The
 * constructor fetches the root dictionary, checks the page tree's root and settles the page count
 * before it copies the other entries; when either of those first steps fails, it stops with ok
 * false and a page count of 0. Page requests run from page() through fetchPage() to
 * loadPageFrom(), which expands tree nodes on the way down and fills the parallel tables pages and
 * pageRefs. Embedded files are gathered during construction by two walks, over the name tree and
 * over page annotations, that both end in addEmbeddedFile().
 */
#include "document/Catalog.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "document/Annotation.h"
#include "document/CrossRefTable.h"
#include "document/Page.h"
#include "document/PdfDocEncoding.h"
#include "document/PdfDocument.h"
#include "foundation/ByteString.h"
#include "foundation/EngineError.h"
#include "foundation/FileHelpers.h"
#include "foundation/Memory.h"
#include "foundation/PtrList.h"

namespace {

// Kid i of a tree node's Kids array, resolved when it is a reference. A
// reference already in visited (a loop, or a node shared by two parents) is
// not followed again: the function then returns false.
bool fetchUnvisitedKid(CrossRefTable* table, PdfArray* kids, int i, std::set<int>* visited,
                       PdfObject* kid) {
    // The raw read keeps the reference unresolved, since its object number is what visited
    // records. A kid stored directly in the array has no number and passes without a check, so
    // callers also limit the depth.
    kids->getRaw(i, kid);
    if (kid->isRef()) {
        // insert() reports false in second when the number is already in the set, so one call both
        // tests and marks. On that path kid still holds the unresolved reference and should not be
        // used as a node.
        if (!visited->insert(kid->getRefNumber()).second) {
            return false;
        }
        PdfObject resolved;
        // The target is a separate object because kid is itself the reference being followed.
        kid->fetch(table, &resolved);
        *kid = std::move(resolved);
    }
    return true;
}

}  // namespace

// ---- PageTreeNode ----

PageTreeNode::PageTreeNode(int number, int generation, int pageCount, PageTreeNode* parent)
    : number(number),
      generation(generation),
      pageCount(pageCount),
      parent(parent),
      depth(parent ? parent->depth + 1 : 0),
      expanded(false) {}

// Defined here rather than in the header, where PageAttributes is merely declared: unique_ptr
// needs the complete type to delete it. Catalog's destructor is placed here for the same reason.
PageTreeNode::~PageTreeNode() = default;

// ---- EmbeddedFile ----

EmbeddedFile::EmbeddedFile(MemArray<uint32_t> name, int nameLength, PdfObject* streamRef)
    : nameText(std::move(name)), nameLen(nameLength) {
    streamRef->copy(&stream);
}

EmbeddedFile::~EmbeddedFile() = default;

// ---- Catalog ----

Catalog::Catalog(PdfDocument* document, int skipFlag)
    : doc(document),
      table(document->crossRefTable()),
      numPages(0),
      ok(true) {
    PdfObject catalogObj;
    table->fetch(table->rootNumber(), table->rootGeneration(), &catalogObj);
    if (!catalogObj.isDict()) {
        engineError(ErrorKind::SyntaxError, -1, "Catalog object is wrong type ({0:s})",
                    catalogObj.kindName());
        dests.initNull();
        nameTreeDests.initNull();
        ok = false;
        return;
    }
    PdfDict* dict = catalogObj.getDict();
    // Runs before the remaining entries are read, because a catalog without a usable page tree is
    // reported as not ok and nothing else from it is kept.
    if (!openPageTree(dict)) {
        dests.initNull();
        nameTreeDests.initNull();
        ok = false;
        return;
    }

    dict->lookup("Dests", &dests);
    PdfObject names;
    if (dict->lookup("Names", &names)->isDict()) {
        names.getDict()->lookup("Dests", &nameTreeDests);
    } else {
        nameTreeDests.initNull();
    }
    readBaseUri(dict);

    dict->lookup("Metadata", &metadataObj);
    dict->lookup("StructTreeRoot", &structTreeRootObj);
    dict->lookup("Outlines", &outlinesObj);
    dict->lookup("AcroForm", &acroFormObj);
    dict->lookup("OCProperties", &ocPropertiesObj);

    if (skipFlag != 1) {
        scanEmbeddedFiles(dict);
    }
}

Catalog::~Catalog() = default;

// Picks the base URI in order of preference: a non-empty "Base" string in the "URI" dictionary,
// then the folder of the document's file, then a bare localhost root when the document has no file
// name.
void Catalog::readBaseUri(PdfDict* catalogDict) {
    PdfObject uri;
    if (catalogDict->lookup("URI", &uri)->isDict()) {
        PdfObject base;
        if (uri.getDict()->lookup("Base", &base)->isString() && base.getString()->length() > 0) {
            baseURI = base.getString()->copy();
            return;
        }
    }
    // The folder of the document as a file URI.
    const ByteString* name = doc->fileName();
    if (!name) {
        baseURI = std::make_unique<ByteString>("file://localhost/");
        return;
    }
    baseURI = parentDirOf(name->cString());
    toAbsolutePath(baseURI.get());
    if (baseURI->length() > 0 && baseURI->byteAt(0) == '/') {
        baseURI->insertCString(0, "file://localhost");
    } else {
        baseURI->insertCString(0, "file://localhost/");
    }
}

bool Catalog::openPageTree(PdfDict* catalogDict) {
    PdfObject pagesRef;
    // Looked up raw because the root PageTreeNode is built from the object number and generation;
    // a page tree written directly into the catalog is refused.
    if (!catalogDict->lookupRaw("Pages", &pagesRef)->isRef()) {
        engineError(ErrorKind::SyntaxError, -1, "Top-level pages reference is wrong type ({0:s})",
                    pagesRef.kindName());
        return false;
    }
    PdfObject pagesObj;
    if (!pagesRef.fetch(table, &pagesObj)->isDict()) {
        engineError(ErrorKind::SyntaxError, -1, "Top-level pages object is wrong type ({0:s})",
                    pagesObj.kindName());
        return false;
    }

    PdfObject count;
    // A missing or non-integer "Count" leaves the document with one page.
    int n = 1;
    if (pagesObj.getDict()->lookup("Count", &count)->isInteger()) {
        n = count.getInteger();
        // A declared count of 0 is not believed: the leaves are counted instead. The root's number
        // goes into visited first, so that a kid pointing back at the root is not walked again.
        if (n == 0) {
            std::set<int> visited;
            visited.insert(pagesRef.getRefNumber());
            n = countLeafPages(&pagesObj, &visited, 0);
        }
    }
    if (n < 0) {
        engineError(ErrorKind::SyntaxError, -1, "Invalid page count");
        numPages = 0;
        return false;
    }

    // Every page is an object of its own: a count above the number of
    // objects the file holds can only produce empty pages, and would let a
    // tiny file demand tables of any size.
    int objects = 0;
    // Free entries hold no object and are left out. With 12 entries in use, for example, a
    // declared count of 1000000 is cut to 12.
    for (int i = 0; i < table->size(); ++i) {
        if (table->entry(i)->kind != CrossRefEntryKind::Free) {
            ++objects;
        }
    }
    if (n > objects) {
        engineError(ErrorKind::SyntaxError, -1, "Page count {0:d} exceeds the {1:d} objects of the file",
                    n, objects);
        n = objects;
    }
    numPages = n;
    // The root gets the bounded count, the same value as numPages, so the page numbers page()
    // accepts always fit the pageCount check in loadPageFrom().
    root = std::make_unique<PageTreeNode>(pagesRef.getRefNumber(), pagesRef.getRefGeneration(),
                                          n, nullptr);
    return true;
}

// Recursive count that gives 0 for anything but a dictionary, 1 for a dictionary without a "Kids"
// array, and otherwise the sum over its kids. Visited is shared by the whole walk, not kept per
// path, so a node with two parents adds to the first one alone.
int Catalog::countLeafPages(PdfObject* obj, std::set<int>* visited, int depth) {
    if (!obj->isDict()) {
        return 0;
    }
    PdfObject kids;
    if (!obj->getDict()->lookup("Kids", &kids)->isArray()) {
        return 1;
    }
    if (depth >= maxTreeDepth) {
        engineError(ErrorKind::SyntaxError, -1, "Page tree is too deep");
        return 0;
    }
    int sum = 0;
    for (int i = 0; i < kids.getArray()->getLength(); ++i) {
        PdfObject kid;
        // A node reached a second time is not counted again.
        if (!fetchUnvisitedKid(table, kids.getArray(), i, visited, &kid)) {
            continue;
        }
        const int count = countLeafPages(&kid, visited, depth + 1);
        // Compares by subtraction because sum + count could overflow an int. Sum stays within
        // 0..INT_MAX, so the right side is never negative; once sum has reached INT_MAX, each
        // further kid lands here and leaves it there.
        if (count >= INT_MAX - sum) {
            engineError(ErrorKind::SyntaxError, -1, "Page tree contains too many pages");
            sum = INT_MAX;
        } else {
            sum += count;
        }
    }
    return sum;
}

// Grows both tables together so that one index fits both, and never shrinks them. Asking first for
// page 500 creates 500 slots, of which 499 stay null until requested. Page objects do not move
// when the vectors reallocate, so pointers handed out earlier remain valid.
void Catalog::growTables(int n) {
    if (static_cast<int>(pages.size()) < n) {
        pages.resize(n);
        pageRefs.resize(n, ObjectRef{-1, -1});
    }
}

Page* Catalog::page(int n) {
    if (n < 1 || n > numPages) {
        return nullptr;
    }
    growTables(n);
    // A null slot means not loaded, or released. A failed load stores an empty page, so it is not
    // tried again until releasePage() clears the slot.
    if (!pages[n - 1]) {
        fetchPage(n);
    }
    return pages[n - 1].get();
}

// Goes through page() because pageRefs is filled as a side effect of loading; this also means that
// asking for the reference of a released page loads that page again.
ObjectRef Catalog::pageRef(int n) {
    if (!page(n)) {
        return ObjectRef{-1, -1};
    }
    return pageRefs[n - 1];
}

// Checked against the table size, not numPages, since a page that was never requested may have no
// slot yet. Pointers that page() returned for this page dangle afterwards. The expanded tree nodes
// are kept, so a reload descends through them.
void Catalog::releasePage(int n) {
    if (n < 1 || n > static_cast<int>(pages.size())) {
        return;
    }
    pages[n - 1].reset();
}

// The index is built once from the dictionary held in acroFormObj and stays owned by the catalog;
// later calls return the same pointer.
FormFieldIndex* Catalog::formFields() {
    if (!acroFormObj.isDict()) return nullptr;
    if (!fieldIndex) fieldIndex = std::make_unique<FormFieldIndex>(acroFormObj.getDict());
    return fieldIndex.get();
}

// Requires that growTables() has already made room for page n. The reference is reset as well, so
// that pageRef() does not return a stale one.
void Catalog::setEmptyPage(int n) {
    pages[n - 1] = std::make_unique<Page>(doc, n);
    pageRefs[n - 1] = ObjectRef{-1, -1};
}

void Catalog::fetchPage(int n) {
    loadPageFrom(n, n - 1, root.get());
}

// Here n is the 1-based page number used for the table slots and stays fixed, while k is the
// 0-based position among the pages below node and shrinks on the way down. Every way out of the
// loop leaves slot n - 1 filled, with the page or with an empty one.
void Catalog::loadPageFrom(int n, int k, PageTreeNode* node) {
    // The descent is a loop: each step moves one level down.
    for (;;) {
        // An invariant check: page() keeps k below the root's count, and the choice of child below
        // keeps it under the child's count.
        if (k >= node->pageCount) {
            engineError(ErrorKind::SyntaxError, -1, "Internal error in page tree");
            setEmptyPage(n);
            return;
        }
        if (!node->expanded) {
            // Compares with the ancestors alone, so a node shared by two branches is allowed here,
            // unlike in the counting walk. Nodes are created as the descent goes, so a loop would
            // otherwise keep adding new ones. An expanded node has passed this check already.
            for (PageTreeNode* up = node->parent; up; up = up->parent) {
                if (up->number == node->number && up->generation == node->generation) {
                    engineError(ErrorKind::SyntaxError, -1, "Loop in Pages tree");
                    setEmptyPage(n);
                    return;
                }
            }
            if (node->depth > maxTreeDepth) {
                engineError(ErrorKind::SyntaxError, -1, "Page tree is too deep");
                setEmptyPage(n);
                return;
            }
            PdfObject ref;
            ref.initRef(node->number, node->generation);
            PdfObject nodeObj;
            if (!ref.fetch(table, &nodeObj)->isDict()) {
                engineError(ErrorKind::SyntaxError, -1, "Page tree object is wrong type ({0:s})",
                            nodeObj.kindName());
                setEmptyPage(n);
                return;
            }
            PdfDict* dict = nodeObj.getDict();
            // The parent was expanded before this node was reached, so its attributes are set. The
            // root has no parent and starts from null.
            auto attrs = std::make_unique<PageAttributes>(
                node->parent ? node->parent->attributes.get() : nullptr, dict);

            PdfObject kids;
            if (!dict->lookup("Kids", &kids)->isArray()) {
                // A leaf: the page itself.
                pageRefs[n - 1] = ObjectRef{node->number, node->generation};
                // The page takes over the attributes.
                auto p = std::make_unique<Page>(doc, n, dict, attrs.release());
                if (!p->isOk()) {
                    setEmptyPage(n);
                    return;
                }
                pages[n - 1] = std::move(p);
                return;
            }

            // The node counts as expanded from here on, even if some or all of its kids are
            // rejected below; they are not looked at again on later requests.
            node->expanded = true;
            node->attributes = std::move(attrs);
            int64_t total = 0;
            for (int i = 0; i < kids.getArray()->getLength(); ++i) {
                PdfObject kid;
                // A rejected kid gets no child node and takes up no page numbers, so the pages of
                // the kids after it move up.
                if (!kids.getArray()->getRaw(i, &kid)->isRef()) {
                    engineError(ErrorKind::SyntaxError, -1,
                                "Page tree reference is wrong type ({0:s})", kid.kindName());
                    continue;
                }
                PdfObject kidObj;
                // The kid is fetched just for its "Count". Its own kids are read when a request
                // descends into it.
                if (!kid.fetch(table, &kidObj)->isDict()) {
                    engineError(ErrorKind::SyntaxError, -1,
                                "Page tree object is wrong type ({0:s})", kidObj.kindName());
                    continue;
                }
                PdfObject count;
                const int kidCount =
                    kidObj.getDict()->lookup("Count", &count)->isInteger() ? count.getInteger() : 1;
                // Children and ends must grow in step, since an index found in ends is used on
                // children. The raw parent pointer stays valid because nodes are held by
                // unique_ptr and are not removed while the tree lives.
                node->children.push_back(std::make_unique<PageTreeNode>(
                    kid.getRefNumber(), kid.getRefGeneration(), kidCount, node));
                // The running total is 64-bit because each kid may declare a count near INT_MAX.
                // Negative counts add nothing, which keeps ends in ascending order, as the binary
                // search needs.
                total += kidCount > 0 ? kidCount : 0;
                node->ends.push_back(total);
            }
        }

        // The first child whose pages reach past k takes the request, with k
        // less the pages of the children before it.
        const auto it = std::upper_bound(node->ends.begin(), node->ends.end(),
                                         static_cast<int64_t>(k));
        // Reached when the kids together hold fewer pages than the node declares: with a count of
        // 10 and kids totalling 6, k = 7 finds no child.
        if (it == node->ends.end()) {
            engineError(ErrorKind::SyntaxError, -1, "Invalid page count in page tree");
            setEmptyPage(n);
            return;
        }
        const size_t index = static_cast<size_t>(it - node->ends.begin());
        // For child counts 3, 0 and 2, ends is 3, 3, 5. Page 5 arrives with k = 4, selects index 2
        // and goes on with k = 4 - 3 = 1, the second page of that child. The child with 0 pages is
        // never chosen, because its end equals the one before it. The cast cannot lose bits, since
        // the subtracted end is at most k.
        if (index > 0) {
            k -= static_cast<int>(node->ends[index - 1]);
        }
        node = node->children[index].get();
    }
}

// ---- Embedded files ----

void Catalog::scanEmbeddedFiles(PdfDict* catalogDict) {
    PdfObject names;
    if (catalogDict->lookup("Names", &names)->isDict()) {
        PdfObject files;
        if (names.getDict()->lookup("EmbeddedFiles", &files)->isDict()) {
            std::set<int> visited;
            walkEmbeddedFileNames(&files, &visited, 0);
        }
    }

    // One byte per possible object number, with index 0 included. This record is separate from the
    // name tree's set, so the two walks do not hide objects from each other.
    const int highest = table->highestObjectNumber();
    std::vector<uint8_t> visited(highest >= 0 ? static_cast<size_t>(highest) + 1 : 0, 0);
    PdfObject pages;
    // Kept as a reference so that scanFileAttachments() can mark the root of the page tree as
    // visited too.
    catalogDict->lookupRaw("Pages", &pages);
    scanFileAttachments(&pages, &visited, 0);
}

// Expects node to be a dictionary, which both callers check. A node with a "Kids" array is treated
// as interior and its own "Names" is ignored.
void Catalog::walkEmbeddedFileNames(PdfObject* node, std::set<int>* visited, int depth) {
    if (depth > maxTreeDepth) {
        return;
    }
    PdfDict* dict = node->getDict();
    PdfObject kids;
    if (dict->lookup("Kids", &kids)->isArray()) {
        for (int i = 0; i < kids.getArray()->getLength(); ++i) {
            PdfObject kid;
            if (!fetchUnvisitedKid(table, kids.getArray(), i, visited, &kid)) {
                continue;
            }
            if (kid.isDict()) {
                walkEmbeddedFileNames(&kid, visited, depth + 1);
            }
        }
        return;
    }
    PdfObject names;
    if (dict->lookup("Names", &names)->isArray()) {
        PdfArray* array = names.getArray();
        // Looks at each neighbouring pair, with the element before the candidate serving as its
        // description. In an array of name, file, name, file, the step at i = 2 offers a name
        // string as the file, which addEmbeddedFile() drops because it is not a dictionary.
        for (int i = 1; i < array->getLength(); ++i) {
            PdfObject fileSpec;
            PdfObject description;
            array->get(i, &fileSpec);
            array->get(i - 1, &description);
            addEmbeddedFile(&fileSpec, &description);
        }
    }
}

// Walks the page tree without using PageTreeNode, so scanning for attachments loads no pages and
// expands no nodes.
void Catalog::scanFileAttachments(PdfObject* node, std::vector<uint8_t>* visited, int depth) {
    if (depth > maxTreeDepth) {
        return;
    }
    PdfObject obj;
    if (node->isRef()) {
        const int number = node->getRefNumber();
        // Also turns away numbers beyond the table, which would index past the end of visited.
        if (number < 0 || static_cast<size_t>(number) >= visited->size() ||
            ((*visited)[number] & 1)) {
            return;
        }
        (*visited)[number] |= 1;
        table->fetch(number, node->getRefGeneration(), &obj);
    } else {
        node->copy(&obj);
    }
    if (!obj.isDict()) {
        return;
    }
    PdfDict* dict = obj.getDict();
    PdfObject kids;
    if (dict->lookup("Kids", &kids)->isArray()) {
        for (int i = 0; i < kids.getArray()->getLength(); ++i) {
            PdfObject kid;
            kids.getArray()->getRaw(i, &kid);
            scanFileAttachments(&kid, visited, depth + 1);
        }
        return;
    }
    PdfObject annots;
    if (dict->lookup("Annots", &annots)->isArray()) {
        for (int i = 0; i < annots.getArray()->getLength(); ++i) {
            // An annotation listed again (by the same reference, on this
            // page or another) was looked at already: bit 2 of visited
            // marks annotations, bit 1 page-tree nodes.
            PdfObject raw;
            // Uses a bit of its own, so a number already marked as a page-tree node can still be
            // examined as an annotation. Annotations written directly in the array have no number
            // and are always examined.
            if (annots.getArray()->getRaw(i, &raw)->isRef()) {
                const int number = raw.getRefNumber();
                if (number >= 0 && static_cast<size_t>(number) < visited->size()) {
                    if ((*visited)[number] & 2) continue;
                    (*visited)[number] |= 2;
                }
            }
            PdfObject annot;
            if (!annots.getArray()->get(i, &annot)->isDict()) {
                continue;
            }
            PdfObject subtype;
            if (!annot.getDict()->lookup("Subtype", &subtype)->isName("FileAttachment")) {
                continue;
            }
            PdfObject fileSpec;
            PdfObject description;
            annot.getDict()->lookup("FS", &fileSpec);
            annot.getDict()->lookup("Contents", &description);
            addEmbeddedFile(&fileSpec, &description);
        }
    }
}

// Shared end of both walks. The description is the name-tree key in one case and the annotation's
// "Contents" in the other, and serves only as a fallback name. A file specification that is not a
// dictionary is ignored.
void Catalog::addEmbeddedFile(PdfObject* fileSpec, PdfObject* description) {
    if (!fileSpec->isDict()) {
        return;
    }
    PdfDict* dict = fileSpec->getDict();
    PdfObject text;
    MemArray<uint32_t> name;
    int nameLength = 0;
    // "UF" wins over "F". Both lookups write to text, and the second runs only if the first gave
    // no string, so text holds the string that passed the test.
    if (dict->lookup("UF", &text)->isString() || dict->lookup("F", &text)->isString()) {
        name = decodePdfTextString(text.getString(), &nameLength);
    } else if (description->isString()) {
        name = decodePdfTextString(description->getString(), &nameLength);
    } else {
        // Without any name the file is listed as a single question mark. The array comes from
        // memAllocArray like other names, as EmbeddedFile expects.
        name.reset(static_cast<uint32_t*>(memAllocArray(1, sizeof(uint32_t))));
        name[0] = '?';
        nameLength = 1;
    }

    PdfObject ef;
    PdfObject streamRef;
    // The raw lookup keeps the reference itself, so the stream is not fetched here. Without a
    // reference under "F" in "EF", nothing is added and the decoded name is released.
    if (dict->lookup("EF", &ef)->isDict() && ef.getDict()->lookupRaw("F", &streamRef)->isRef()) {
        embedded.push_back(std::make_unique<EmbeddedFile>(std::move(name), nameLength, &streamRef));
    }
}
