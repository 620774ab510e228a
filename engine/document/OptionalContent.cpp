/*
 * Decides whether optional content is visible and builds the tree of groups meant for display. The
 * constructor works in a needed order: it reads the groups and indexes them by reference, then
 * switches off those in "OFF", then parses "Order", and both later steps find groups through that
 * index. evaluate() answers for a group from its current state and for other dictionaries through
 * rule(), whose results are kept by reference or by dictionary. rule() prefers a visibility
 * expression and otherwise applies a policy to the listed groups. Malformed input leans towards
 * visible, and depth limits and budgets bound the recursion.
 */
#include "document/OptionalContent.h"

#include <utility>

#include "document/Catalog.h"
#include "document/PdfDocEncoding.h"
#include "document/PdfDocument.h"
#include "foundation/EngineError.h"
#include "foundation/Memory.h"

namespace {

// Nesting beyond this depth in "VE" or "Order" is treated as a loop.
constexpr int maxDepth = 50;

// The result stays Unset when the category is no dictionary or its state is no name. A name other
// than "ON" counts as Off.
OptionalContentUsage readUsage(PdfDict* usage, const char* category, const char* stateKey) {
    OptionalContentUsage result = OptionalContentUsage::Unset;
    PdfObject sub;
    if (usage->lookup(category, &sub)->isDict()) {
        PdfObject state;
        if (sub.getDict()->lookup(stateKey, &state)->isName()) {
            result = state.isName("ON") ? OptionalContentUsage::On : OptionalContentUsage::Off;
        }
    }
    return result;
}

}  // namespace

// ---- OptionalContentGroup ----

OptionalContentGroup::OptionalContentGroup(ObjectRef ref, MemArray<uint32_t> name, int nameLength,
                                           OptionalContentUsage viewUsage,
                                           OptionalContentUsage printUsage)
    : ref(ref), nameText(std::move(name)), nameLen(nameLength), view(viewUsage),
      print(printUsage), state(true) {}

OptionalContentGroup::~OptionalContentGroup() = default;

// Returns null for a value that is no dictionary or has no string "Name"; the constructor then
// leaves the group out of both the list and the index, so references to it are not recognised as a
// group. "Usage" is optional, and without it both usages stay Unset. A new group starts switched
// on.
std::unique_ptr<OptionalContentGroup> OptionalContentGroup::fromDict(ObjectRef ref,
                                                               PdfObject* dict) {
    if (!dict->isDict()) {
        return nullptr;
    }
    PdfObject name;
    if (!dict->getDict()->lookup("Name", &name)->isString()) {
        engineError(ErrorKind::SyntaxError, -1, "Missing or invalid Name in OCG");
        return nullptr;
    }
    int length = 0;
    MemArray<uint32_t> text = decodePdfTextString(name.getString(), &length);

    OptionalContentUsage view = OptionalContentUsage::Unset;
    OptionalContentUsage print = OptionalContentUsage::Unset;
    PdfObject usage;
    if (dict->getDict()->lookup("Usage", &usage)->isDict()) {
        view = readUsage(usage.getDict(), "View", "ViewState");
        print = readUsage(usage.getDict(), "Print", "PrintState");
    }
    return std::make_unique<OptionalContentGroup>(ref, std::move(text), length, view, print);
}

// ---- OptionalContentDisplayNode ----

OptionalContentDisplayNode::OptionalContentDisplayNode() = default;

OptionalContentDisplayNode::OptionalContentDisplayNode(const ByteString* label) {
    labelText = decodePdfTextString(label, &labelLen);
}

// The node copies the name into an array of its own but only borrows the group. An empty name
// leaves the label null; such a node is still told apart from an unlabelled array by its group
// pointer.
OptionalContentDisplayNode::OptionalContentDisplayNode(OptionalContentGroup* group) : ocg(group) {
    if (group->nameLength() > 0) {
        labelText.reset(static_cast<uint32_t*>(memAllocArray(group->nameLength(), sizeof(uint32_t))));
        labelLen = group->nameLength();
        for (int i = 0; i < labelLen; ++i) {
            labelText[i] = group->name()[i];
        }
    }
}

OptionalContentDisplayNode::~OptionalContentDisplayNode() = default;

void OptionalContentDisplayNode::addChild(std::unique_ptr<OptionalContentDisplayNode> child) {
    children.push_back(std::move(child));
}

// Moves the children over in order, after those already here. The moves leave null pointers
// behind, so the other node's list is cleared.
void OptionalContentDisplayNode::takeChildrenOf(OptionalContentDisplayNode* other) {
    children.reserve(children.size() + other->children.size());
    for (auto& node : other->children) children.push_back(std::move(node));
    other->children.clear();
}

int OptionalContentDisplayNode::childCount() const {
    return static_cast<int>(children.size());
}

OptionalContentDisplayNode* OptionalContentDisplayNode::child(int i) const {
    // A negative index becomes a large unsigned value, so one comparison rejects both ends of the
    // range.
    return static_cast<unsigned>(i) < children.size() ? children[static_cast<size_t>(i)].get()
                                                      : nullptr;
}

// Turns one "Order" entry into a node: a reference to a known group becomes a leaf, an array
// becomes a node with children, and the rest gives null, which the caller skips. For [A [B C] D],
// with A to D groups, the root gets A; the inner array is then parsed as an unlabelled node and
// its children B and C move under A; D follows as the root's second child.
std::unique_ptr<OptionalContentDisplayNode> OptionalContentDisplayNode::parse(PdfObject* obj, OptionalContent* oc,
                                                              CrossRefTable* table, int depth,
                                                              int* budget) {
    if (depth > maxDepth) {
        engineError(ErrorKind::SyntaxError, -1, "Loop detected in optional content order");
        return nullptr;
    }
    // An "Order" array that refers to itself several times at each level
    // would build a tree exponential in the depth: stop at the budget.
    if (*budget <= 0) {
        return nullptr;
    }
    // The budget is shared by the whole tree through the pointer. It is charged before the entry's
    // type is known, so entries that yield no node use it up too.
    --*budget;

    // A group is recognised by its reference, so this test must come before the fetch, which loses
    // it. A reference to something else falls through, as it may lead to a nested array.
    if (obj->isRef()) {
        if (OptionalContentGroup* group = oc->findGroup(obj->getRef())) {
            return std::make_unique<OptionalContentDisplayNode>(group);
        }
    }
    PdfObject array;
    if (!obj->fetch(table, &array)->isArray()) {
        return nullptr;
    }
    PdfArray* elements = array.getArray();
    if (elements->getLength() == 0) {
        return std::make_unique<OptionalContentDisplayNode>();
    }

    std::unique_ptr<OptionalContentDisplayNode> node;
    int start;
    PdfObject first;
    // A leading string is the array's label and not an item, so the children then start at index
    // 1.
    if (elements->get(0, &first)->isString()) {
        node = std::make_unique<OptionalContentDisplayNode>(first.getString());
        start = 1;
    } else {
        node = std::make_unique<OptionalContentDisplayNode>();
        start = 0;
    }
    first.free();

    for (int i = start; i < elements->getLength(); ++i) {
        PdfObject element;
        // The raw element keeps its reference, which the recursive call needs to find the group.
        elements->getRaw(i, &element);
        std::unique_ptr<OptionalContentDisplayNode> child =
            parse(&element, oc, table, depth + 1, budget);
        if (!child) {
            continue;
        }
        // With no item before it, an unlabelled array is added as a node of its own.
        if (!child->ocg && !child->labelText && node->childCount() > 0) {
            // An unlabelled nested array lists the children of the item
            // before it.
            node->child(node->childCount() - 1)->takeChildrenOf(child.get());
        } else {
            node->addChild(std::move(child));
        }
    }
    return node;
}

// ---- OptionalContent ----

OptionalContent::OptionalContent(PdfDocument* document)
    : table(document->crossRefTable()),
      budget(0),
      budgetSpent(false) {
    Catalog* catalog = document->catalog();
    PdfObject* properties = catalog ? catalog->ocProperties() : nullptr;
    if (properties && properties->isDict()) {
        PdfDict* dict = properties->getDict();
        PdfObject ocgs;
        if (dict->lookup("OCGs", &ocgs)->isArray()) {
            // Every group is an object to read: past maxGroups the rest are
            // left out, and their content is drawn as if they were on.
            bool capped = false;
            for (int i = 0; i < ocgs.getArray()->getLength(); ++i) {
                // The limit counts groups accepted, not entries read, so skipped entries do not
                // use it up.
                if (groups.size() >= static_cast<size_t>(maxGroups)) {
                    engineError(ErrorKind::SyntaxWarning, -1,
                                "More than {0:d} optional content groups; the rest are ignored",
                                maxGroups);
                    capped = true;
                    break;
                }
                PdfObject ref;
                if (!ocgs.getArray()->getRaw(i, &ref)->isRef()) {
                    continue;
                }
                PdfObject groupDict;
                ref.fetch(table, &groupDict);
                if (std::unique_ptr<OptionalContentGroup> group =
                        OptionalContentGroup::fromDict(ref.getRef(), &groupDict)) {
                    groups.push_back(std::move(group));
                    // The list holds owning pointers, so its growth moves the owners and not the
                    // groups; the raw pointers in the index and in the display nodes stay valid as
                    // long as the list keeps the groups.
                    OptionalContentGroup* added = groups.back().get();
                    groupIndex.emplace(std::make_pair(added->reference().number,
                                                      added->reference().generation),
                                       added);
                }
            }

            PdfObject defaults;
            // Without a default configuration the groups all stay on and the display tree stays
            // empty.
            if (!dict->lookup("D", &defaults)->isDict()) {
                engineError(ErrorKind::SyntaxError, -1, "Missing or invalid default viewing OCCD");
            } else {
                PdfObject off;
                if (defaults.getDict()->lookup("OFF", &off)->isArray()) {
                    for (int i = 0; i < off.getArray()->getLength(); ++i) {
                        PdfObject ref;
                        if (!off.getArray()->getRaw(i, &ref)->isRef()) {
                            continue;
                        }
                        if (OptionalContentGroup* group = findGroup(ref.getRef())) {
                            group->setOn(false);
                        } else if (!capped) {
                            engineError(ErrorKind::SyntaxError, -1,
                                        "Invalid OCG reference in OFF array in default viewing "
                                        "OCCD");
                        }
                    }
                }
                PdfObject order;
                if (defaults.getDict()->lookup("Order", &order)->isArray()) {
                    int nodeBudget = displayNodeBudget;
                    displayTree =
                        OptionalContentDisplayNode::parse(&order, this, table, 0, &nodeBudget);
                }
            }
        }
    }
    // An empty root stands in for a missing or refused "Order", so the tree pointer is not null
    // after construction.
    if (!displayTree) {
        displayTree = std::make_unique<OptionalContentDisplayNode>();
    }
}

OptionalContent::~OptionalContent() = default;

int OptionalContent::groupCount() const {
    return static_cast<int>(groups.size());
}

OptionalContentGroup* OptionalContent::group(int i) const {
    return static_cast<unsigned>(i) < groups.size() ? groups[static_cast<size_t>(i)].get() : nullptr;
}

OptionalContentGroup* OptionalContent::findGroup(ObjectRef ref) const {
    const auto it = groupIndex.find({ref.number, ref.generation});
    return it == groupIndex.end() ? nullptr : it->second;
}

// Returns true with the answer in visible, or false when obj carries no ruling; visible is then
// left untouched, so the caller's own default holds.
bool OptionalContent::evaluate(PdfObject* obj, bool* visible) {
    if (obj->isNull() || obj->isNone()) {
        return false;
    }
    int ruling = kNoRuling;
    if (obj->isRef()) {
        // A group's state is read afresh on each call and is not put among the kept rulings.
        if (OptionalContentGroup* group = findGroup(obj->getRef())) {
            *visible = group->isOn();
            return true;
        }
        const std::pair<int, int> key(obj->getRefNumber(), obj->getRefGeneration());
        if (const auto kept = rulingsByRef.find(key); kept != rulingsByRef.end()) {
            ruling = kept->second;
        } else {
            PdfObject dictObj;
            // A reference that leads to no dictionary keeps kNoRuling. That result is stored as
            // well, so the object is not fetched again while the entry lasts.
            if (obj->fetch(table, &dictObj)->isDict()) ruling = rule(dictObj.getDict());
            // A full map is emptied as a whole, which bounds memory; dropped rulings are worked
            // out again when next asked for.
            if (rulingsByRef.size() >= maxKeptRulings) rulingsByRef.clear();
            rulingsByRef.emplace(key, ruling);
        }
    } else if (obj->isDict()) {
        PdfDict* dict = obj->getDict();
        if (const auto kept = rulingsByDict.find(dict); kept != rulingsByDict.end()) {
            ruling = kept->second.second;
        } else {
            ruling = rule(dict);
            if (rulingsByDict.size() >= maxKeptRulings) rulingsByDict.clear();
            // The map is keyed by the dictionary's address. The entry holds a reference to the
            // dictionary, so that the address cannot pass to another one while the ruling is kept.
            dict->incRef();
            rulingsByDict.emplace(dict, std::make_pair(RefPtr<PdfDict>(dict), ruling));
        }
    }
    if (ruling == kNoRuling) return false;
    *visible = ruling != 0;
    return true;
}

// Gives 1 for visible, 0 for hidden, and kNoRuling for a dictionary whose "Type" is not "OCMD".
int OptionalContent::rule(PdfDict* dict) {
    PdfObject type;
    if (!dict->lookup("Type", &type)->isName("OCMD")) {
        return kNoRuling;
    }

    PdfObject ve;
    // An expression array decides alone: "P" and "OCGs" are then not read.
    if (dict->lookup("VE", &ve)->isArray()) {
        return evaluateExpression(&ve, 0) ? 1 : 0;
    }

    // This policy also holds when "P" is missing or is a name not tested below.
    OcmdPolicy policy = OcmdPolicy::AnyOn;
    PdfObject p;
    dict->lookup("P", &p);
    if (p.isName("AllOn")) {
        policy = OcmdPolicy::AllOn;
    } else if (p.isName("AnyOff")) {
        policy = OcmdPolicy::AnyOff;
    } else if (p.isName("AllOff")) {
        policy = OcmdPolicy::AllOff;
    }

    PdfObject ocgs;
    // The raw value is needed because "OCGs" may be a single group, known by its reference. With
    // one group, "all" and "any" mean the same, so the four policies reduce to its state or the
    // opposite.
    dict->lookupRaw("OCGs", &ocgs);
    if (ocgs.isRef()) {
        if (OptionalContentGroup* group = findGroup(ocgs.getRef())) {
            const bool on = group->isOn();
            return ((policy == OcmdPolicy::AllOn || policy == OcmdPolicy::AnyOn) ? on : !on) ? 1 : 0;
        }
    }
    PdfObject resolved;
    ocgs.fetch(table, &resolved);
    // Content stays visible when "OCGs" is no array, or when it names no known group.
    bool shown = true;
    if (resolved.isArray()) {
        bool anyOn = false;
        bool anyOff = false;
        bool considered = false;
        for (int i = 0; i < resolved.getArray()->getLength(); ++i) {
            PdfObject ref;
            if (!resolved.getArray()->getRaw(i, &ref)->isRef()) {
                continue;
            }
            OptionalContentGroup* group = findGroup(ref.getRef());
            if (!group) {
                continue;
            }
            considered = true;
            if (group->isOn()) {
                anyOn = true;
            } else {
                anyOff = true;
            }
        }
        if (considered) {
            // With one group on and one off, both flags are set: AllOn and AllOff hide the
            // content, AnyOn and AnyOff show it.
            switch (policy) {
                case OcmdPolicy::AllOn:
                    shown = !anyOff;
                    break;
                case OcmdPolicy::AnyOn:
                    shown = anyOn;
                    break;
                case OcmdPolicy::AnyOff:
                    shown = anyOff;
                    break;
                case OcmdPolicy::AllOff:
                    shown = !anyOn;
                    break;
            }
        }
    }
    return shown ? 1 : 0;
}

// Depth 0 marks the start of an expression and gives it a fresh budget; the recursion below runs
// within evaluateOperand, so the budget is not renewed on the way down.
bool OptionalContent::evaluateExpression(PdfObject* obj, int depth) {
    if (depth == 0) {
        budget = expressionBudget;
        budgetSpent = false;
        const bool result = evaluateOperand(obj, 0);
        // An expression cut short counts as visible as a whole.
        return budgetSpent ? true : result;
    }
    return evaluateOperand(obj, depth);
}

// Evaluates a group reference or an array of an operator name followed by operands. Malformed
// operands are reported and count as visible at their own level, so an enclosing "Not" inverts
// that answer.
bool OptionalContent::evaluateOperand(PdfObject* obj, int depth) {
    if (depth > maxDepth) {
        engineError(ErrorKind::SyntaxError, -1,
                    "Loop detected in optional content visibility expression");
        return true;
    }
    // An expression whose operands name the same arrays many times would
    // take time exponential in its depth; what is left once the budget is
    // spent counts as visible.
    if (budget <= 0) {
        budgetSpent = true;
        return true;
    }
    --budget;

    if (obj->isRef()) {
        if (OptionalContentGroup* group = findGroup(obj->getRef())) {
            return group->isOn();
        }
    }
    PdfObject array;
    if (!obj->fetch(table, &array)->isArray() || array.getArray()->getLength() == 0) {
        engineError(ErrorKind::SyntaxError, -1, "Invalid optional content visibility expression");
        return true;
    }
    PdfArray* elements = array.getArray();
    PdfObject op;
    if (!elements->get(0, &op)->isName()) {
        engineError(ErrorKind::SyntaxError, -1, "Invalid optional content visibility expression");
        return true;
    }
    const int length = elements->getLength();
    if (op.isName("Not")) {
        // The length includes the operator, so 2 means exactly one operand.
        if (length != 2) {
            engineError(ErrorKind::SyntaxError, -1,
                        "Invalid optional content visibility expression");
            return true;
        }
        PdfObject operand;
        elements->getRaw(1, &operand);
        return !evaluateOperand(&operand, depth + 1);
    }
    if (op.isName("And")) {
        bool result = true;
        // Stops at the first false operand, and operands after it cost no budget. With no operands
        // the result is true.
        for (int i = 1; i < length && result; ++i) {
            PdfObject operand;
            elements->getRaw(i, &operand);
            result = evaluateOperand(&operand, depth + 1);
        }
        return result;
    }
    if (op.isName("Or")) {
        bool result = false;
        // Stops at the first true operand; with no operands the result is false, the opposite of
        // "And".
        for (int i = 1; i < length && !result; ++i) {
            PdfObject operand;
            elements->getRaw(i, &operand);
            result = evaluateOperand(&operand, depth + 1);
        }
        return result;
    }
    engineError(ErrorKind::SyntaxError, -1, "Invalid optional content visibility expression");
    return true;
}
