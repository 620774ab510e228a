// Optional content (ISO 32000-1, 8.11): the document's optional-content
// groups with their on/off state from the default configuration, and the
// visibility of optional content (groups, membership dictionaries and
// visibility expressions).
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "document/PdfObject.h"

class CrossRefTable;
class OptionalContent;
class PdfDocument;
class PtrList;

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
    OptionalContentGroup(ObjectRef ref, uint32_t* name, int nameLength,
                         OptionalContentUsage viewUsage, OptionalContentUsage printUsage);
    ~OptionalContentGroup();
    OptionalContentGroup(const OptionalContentGroup&) = delete;
    OptionalContentGroup& operator=(const OptionalContentGroup&) = delete;

    // The group of an optional-content group dictionary reached through ref,
    // or null when dict is not a dictionary or has no string "Name".
    static OptionalContentGroup* fromDict(ObjectRef ref, PdfObject* dict);

    bool hasRef(ObjectRef other) const {
        return ref.number == other.number && ref.generation == other.generation;
    }
    ObjectRef reference() const { return ref; }
    const uint32_t* name() const { return nameText; }
    int nameLength() const { return nameLen; }
    OptionalContentUsage viewUsage() const { return view; }
    OptionalContentUsage printUsage() const { return print; }
    bool isOn() const { return state; }
    void setOn(bool on) { state = on; }

private:
    ObjectRef ref;
    uint32_t* nameText;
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
    static OptionalContentDisplayNode* parse(PdfObject* obj, OptionalContent* oc,
                                             CrossRefTable* table, int depth, int* budget);

    void addChild(OptionalContentDisplayNode* child);
    // Appends every node of list and deletes the list (not the nodes).
    void appendChildren(PtrList* list);
    // Hands over the child list (null when there is none).
    PtrList* takeChildren();
    int childCount() const;
    // 0 <= i < childCount().
    OptionalContentDisplayNode* child(int i) const;

    const uint32_t* label() const { return labelText; }
    int labelLength() const { return labelLen; }
    OptionalContentGroup* group() const { return ocg; }

private:
    uint32_t* labelText;
    int labelLen;
    OptionalContentGroup* ocg;
    PtrList* children;
};

class OptionalContent {
public:
    explicit OptionalContent(PdfDocument* document);
    ~OptionalContent();
    OptionalContent(const OptionalContent&) = delete;
    OptionalContent& operator=(const OptionalContent&) = delete;

    // The first group with that reference, or null.
    OptionalContentGroup* findGroup(ObjectRef ref) const;
    // Rules on the raw value of an "OC" entry or a property list: true when
    // it is optional content, with the verdict in *visible; false when it
    // gives no ruling (the caller draws the content).
    bool evaluate(PdfObject* obj, bool* visible);
    // The value of a visibility expression ("VE").
    bool evaluateExpression(PdfObject* obj, int depth);

    int groupCount() const;
    OptionalContentGroup* group(int i) const;
    OptionalContentDisplayNode* displayRoot() const { return displayTree; }

private:
    // One level of evaluateExpression, within the current budget.
    bool evaluateOperand(PdfObject* obj, int depth);

    // Operands an expression may still evaluate within one evaluate() call;
    // expressions that refer to the same arrays many times would otherwise
    // take time exponential in their depth.
    static constexpr int expressionBudget = 1000;
    // Nodes the display tree may hold.
    static constexpr int displayNodeBudget = 10000;

    CrossRefTable* table;
    PtrList* groups;
    OptionalContentDisplayNode* displayTree;
    // The first group of every reference, for findGroup.
    std::map<std::pair<int, int>, OptionalContentGroup*> groupIndex;
    // What is left of expressionBudget in the current evaluation, and
    // whether it ran out.
    int budget;
    bool budgetSpent;
};
