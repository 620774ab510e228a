// Optional content (ISO 32000-1, 8.11): the document's optional-content
// groups with their on/off state from the default configuration, and the
// visibility of optional content (groups, membership dictionaries and
// visibility expressions).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "document/PdfObject.h"
#include "foundation/Memory.h"
#include "foundation/RefCounted.h"

class CrossRefTable;
class OptionalContent;
class PdfDocument;

enum class OptionalContentUsage : int {
    On = 0,
    Off = 1,
    Unset = 2,
};

enum class OcmdPolicy : int {
    AllOn = 1,
    AnyOn = 2,
    AnyOff = 3,
    AllOff = 4,
};

class OptionalContentGroup {
public:
    OptionalContentGroup(ObjectRef ref, MemArray<uint32_t> name, int nameLength,
                         OptionalContentUsage viewUsage, OptionalContentUsage printUsage);
    ~OptionalContentGroup();
    OptionalContentGroup(const OptionalContentGroup&) = delete;
    OptionalContentGroup& operator=(const OptionalContentGroup&) = delete;

    // The group of an optional-content group dictionary reached through ref,
    // or null when dict is not a dictionary or has no string "Name".
    static std::unique_ptr<OptionalContentGroup> fromDict(ObjectRef ref, PdfObject* dict);

    ObjectRef reference() const { return ref; }
    const uint32_t* name() const { return nameText.get(); }
    int nameLength() const { return nameLen; }
    OptionalContentUsage viewUsage() const { return view; }
    OptionalContentUsage printUsage() const { return print; }
    bool isOn() const { return state; }
    void setOn(bool on) { state = on; }

private:
    ObjectRef ref;
    MemArray<uint32_t> nameText;
    int nameLen;
    OptionalContentUsage view;
    OptionalContentUsage print;
    bool state;
};

// A node of the display tree that the default configuration's "Order" array
// describes: a label, a group, or a plain container, with children.
class OptionalContentDisplayNode {
public:
    OptionalContentDisplayNode();
    // A node labelled with a PDF text string.
    explicit OptionalContentDisplayNode(const ByteString* label);
    // A node for a group, labelled with the group's name.
    explicit OptionalContentDisplayNode(OptionalContentGroup* group);
    ~OptionalContentDisplayNode();
    OptionalContentDisplayNode(const OptionalContentDisplayNode&) = delete;
    OptionalContentDisplayNode& operator=(const OptionalContentDisplayNode&) = delete;

    // The node of an "Order" element, or null. budget counts down the nodes
    // that may still be built; at 0 nothing more is built.
    static std::unique_ptr<OptionalContentDisplayNode> parse(PdfObject* obj, OptionalContent* oc,
                                                             CrossRefTable* table, int depth,
                                                             int* budget);

    void addChild(std::unique_ptr<OptionalContentDisplayNode> child);
    // Moves every child of other to the end of this node's children.
    void takeChildrenOf(OptionalContentDisplayNode* other);
    int childCount() const;
    // 0 <= i < childCount().
    OptionalContentDisplayNode* child(int i) const;

    const uint32_t* label() const { return labelText.get(); }
    int labelLength() const { return labelLen; }
    OptionalContentGroup* group() const { return ocg; }

private:
    MemArray<uint32_t> labelText;
    int labelLen = 0;
    OptionalContentGroup* ocg = nullptr;  // the document's, borrowed
    std::vector<std::unique_ptr<OptionalContentDisplayNode>> children;
};

class OptionalContent {
public:
    // Groups read from "OCGs", each an object to fetch; a real document has
    // far fewer, and those past this are ignored with a warning.
    static constexpr int maxGroups = 1 << 16;

    explicit OptionalContent(PdfDocument* document);
    ~OptionalContent();
    OptionalContent(const OptionalContent&) = delete;
    OptionalContent& operator=(const OptionalContent&) = delete;

    // The first group with that reference, or null.
    OptionalContentGroup* findGroup(ObjectRef ref) const;
    // Rules on the raw value of an "OC" entry or a property list: true when
    // it is optional content, with the verdict in *visible; false when it
    // gives no ruling (the caller draws the content). The groups' states do
    // not change once read, so the ruling on a membership dictionary is
    // worked out once per document and kept: by its reference, or by the
    // very dictionary (held here) when it is not one.
    bool evaluate(PdfObject* obj, bool* visible);
    // The value of a visibility expression ("VE").
    bool evaluateExpression(PdfObject* obj, int depth);

    int groupCount() const;
    OptionalContentGroup* group(int i) const;
    OptionalContentDisplayNode* displayRoot() const { return displayTree.get(); }

private:
    // One level of evaluateExpression, within the current budget.
    bool evaluateOperand(PdfObject* obj, int depth);
    // The ruling on a dictionary: kNoRuling, or whether it is visible.
    int rule(PdfDict* dict);
    static constexpr int kNoRuling = -1;
    // Rulings kept, at most maxKeptRulings of each kind (then forgotten
    // and worked out again as met).
    static constexpr size_t maxKeptRulings = 4096;

    // Operands an expression may still evaluate within one evaluate() call;
    // expressions that refer to the same arrays many times would otherwise
    // take time exponential in their depth.
    static constexpr int expressionBudget = 1000;
    // Nodes the display tree may hold.
    static constexpr int displayNodeBudget = 10000;

    CrossRefTable* table;
    std::vector<std::unique_ptr<OptionalContentGroup>> groups;
    std::unique_ptr<OptionalContentDisplayNode> displayTree;
    // The first group of every reference, for findGroup.
    std::map<std::pair<int, int>, OptionalContentGroup*> groupIndex;
    std::map<std::pair<int, int>, int> rulingsByRef;
    std::map<const PdfDict*, std::pair<RefPtr<PdfDict>, int>> rulingsByDict;
    // What is left of expressionBudget in the current evaluation, and
    // whether it ran out.
    int budget;
    bool budgetSpent;
};
