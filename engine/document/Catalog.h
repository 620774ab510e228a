// The document catalog (ISO 32000-1, 7.7.2) and its page tree (7.7.3).
//
// The catalog keeps the catalog entries other parts read, owns the page
// table and loads each page on first request. The page tree is read no
// further than its root when the catalog is built; a request expands the
// interior nodes on the path to its page, once each, and later requests
// descend through them without refetching their dictionaries. A page that
// cannot be read is replaced by an empty page (media box 0 0 50 50).
//
// Hostile files: the page count that the root declares is bounded by the
// number of objects the file holds (every page is an object of its own), and
// the page tables grow only as pages are requested; every walk over the tree
// (leaf counting, page lookup, the embedded-file scans) has a cycle guard and
// a depth bound.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "document/PdfObject.h"
#include "foundation/Memory.h"

class ByteString;
class FormFieldIndex;
class Page;
class PageAttributes;
class PdfDocument;
class PtrList;

// A node of the page tree.
class PageTreeNode {
public:
    PageTreeNode(int number, int generation, int pageCount, PageTreeNode* parent);
    ~PageTreeNode();
    PageTreeNode(const PageTreeNode&) = delete;
    PageTreeNode& operator=(const PageTreeNode&) = delete;

    int number;
    int generation;
    // Pages below this node: its "Count" when that is an integer, else 1.
    int pageCount;
    PageTreeNode* parent;  // null at the root
    int depth;             // 0 at the root
    // Set when the node is expanded; a leaf (a page) is never expanded.
    bool expanded;
    std::vector<std::unique_ptr<PageTreeNode>> children;
    // ends[i]: the pages of children 0..i together (counts below 0 count as
    // 0), so that a request finds its child by binary search.
    std::vector<int64_t> ends;
    // The attributes the children inherit; set on expansion. Owned.
    std::unique_ptr<PageAttributes> attributes;
};

// A file embedded in the document (through the "EmbeddedFiles" name tree or
// a file-attachment annotation).
class EmbeddedFile {
public:
    // Takes over name (from memAllocArray); copies the reference object.
    EmbeddedFile(MemArray<uint32_t> name, int nameLength, PdfObject* streamRef);
    ~EmbeddedFile();
    EmbeddedFile(const EmbeddedFile&) = delete;
    EmbeddedFile& operator=(const EmbeddedFile&) = delete;

    const uint32_t* name() const { return nameText.get(); }
    int nameLength() const { return nameLen; }
    // The reference to the embedded file stream.
    PdfObject* streamRef() { return &stream; }

private:
    MemArray<uint32_t> nameText;
    int nameLen;
    PdfObject stream;
};

class Catalog {
public:
    // Reads the catalog of the document's cross-reference table; with
    // skipFlag 1 the embedded files are not collected.
    Catalog(PdfDocument* document, int skipFlag);
    ~Catalog();
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    bool isOk() const { return ok; }
    int pageCount() const { return numPages; }
    // Page n (1-based), loaded on first request; never null for n in
    // 1..pageCount() (an unreadable page is an empty page); null for any
    // other n.
    Page* page(int n);
    // The reference of page n, loading the page first; {-1, -1} when the
    // page did not come from a leaf of the tree or n is out of range.
    ObjectRef pageRef(int n);
    // Deletes loaded page n; a later request loads it again.
    void releasePage(int n);

    PdfObject* destinations() { return &dests; }
    PdfObject* nameTreeDestinations() { return &nameTreeDests; }
    // Null when the base URI could not be had.
    const ByteString* baseUri() const { return baseURI.get(); }
    PdfObject* metadata() { return &metadataObj; }
    PdfObject* structTreeRoot() { return &structTreeRootObj; }
    PdfObject* outlines() { return &outlinesObj; }
    PdfObject* acroForm() { return &acroFormObj; }
    PdfObject* ocProperties() { return &ocPropertiesObj; }
    // The widgets of the interactive form, from one walk over its field
    // tree on first request; null when "AcroForm" is not a dictionary.
    FormFieldIndex* formFields();
    // EmbeddedFile objects; null until the first one is found.
    const std::vector<std::unique_ptr<EmbeddedFile>>& embeddedFiles() const { return embedded; }

private:
    bool openPageTree(PdfDict* catalogDict);
    // Leaves below obj; every object is counted once (visited) and the
    // walk stops at maxTreeDepth.
    int countLeafPages(PdfObject* obj, std::set<int>* visited, int depth);
    void fetchPage(int n);
    // Loads page n, the k-th leaf below node, into the tables.
    void loadPageFrom(int n, int k, PageTreeNode* node);
    // Makes the tables hold at least n entries.
    void growTables(int n);
    void setEmptyPage(int n);

    void readBaseUri(PdfDict* catalogDict);
    void scanEmbeddedFiles(PdfDict* catalogDict);
    void walkEmbeddedFileNames(PdfObject* node, std::set<int>* visited, int depth);
    void scanFileAttachments(PdfObject* node, std::vector<uint8_t>* visited, int depth);
    void addEmbeddedFile(PdfObject* fileSpec, PdfObject* description);

    // Page trees, name trees and attachment walks deeper than this are
    // treated as broken.
    static constexpr int maxTreeDepth = 256;

    PdfDocument* doc;
    CrossRefTable* table;
    std::unique_ptr<PageTreeNode> root;
    // Entry n-1 holds page n; both grow as pages are requested.
    std::vector<std::unique_ptr<Page>> pages;
    std::vector<ObjectRef> pageRefs;
    int numPages;
    PdfObject dests;
    PdfObject nameTreeDests;
    std::unique_ptr<ByteString> baseURI;
    PdfObject metadataObj;
    PdfObject structTreeRootObj;
    PdfObject outlinesObj;
    PdfObject acroFormObj;
    PdfObject ocPropertiesObj;
    std::vector<std::unique_ptr<EmbeddedFile>> embedded;
    std::unique_ptr<FormFieldIndex> fieldIndex;
    bool ok;
};
