#include "document/OptionalContent.h"

#include <gtest/gtest.h>

#include <string>

#include "DocumentTestSupport.h"
#include "foundation/PtrList.h"

using doctest::OpenedDoc;

namespace {

// Groups 20 (on), 21 (off), 22 (on) and 23 (a name that is not a string,
// so no group); 24 is in "OFF" but not in "OCGs".
std::map<int, std::string> withGroups(std::map<int, std::string> objects,
                                      const std::string& order = "") {
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [20 0 R 21 0 R 22 0 R "
                 "23 0 R 5] /D << /OFF [21 0 R 24 0 R 7] " + order + " >> >> >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R >>";
    objects[20] = "<< /Type /OCG /Name (On one) /Usage << /View << /ViewState /ON >> "
                  "/Print << /PrintState /OFF >> >> >>";
    objects[21] = "<< /Type /OCG /Name (Off) >>";
    objects[22] = "<< /Type /OCG /Name <FEFF00410042> >>";
    objects[23] = "<< /Type /OCG /Name /NotAString >>";
    objects[24] = "<< /Type /OCG /Name (Stray) >>";
    return objects;
}

struct Evaluator {
    explicit Evaluator(std::map<int, std::string> objects, const std::string& order = "")
        : d(withGroups(std::move(objects), order)) {}
    // The ruling on object number (as an "OC" reference) or on a direct
    // value: -1 no ruling, 0 hidden, 1 visible.
    int onRef(int number) {
        PdfObject ref;
        ref.initRef(number, 0);
        return rule(&ref);
    }
    int rule(PdfObject* obj) {
        bool visible = true;
        if (!d.doc->optionalContent()->evaluate(obj, &visible)) {
            return -1;
        }
        return visible ? 1 : 0;
    }
    OpenedDoc d;
};

TEST(OptionalContentTest, GroupsAndDefaults) {
    Evaluator e({});
    ASSERT_TRUE(e.d.doc->isOk());
    OptionalContent* oc = e.d.doc->optionalContent();
    ASSERT_EQ(oc->groupCount(), 3);
    EXPECT_TRUE(oc->group(0)->isOn());
    EXPECT_EQ(oc->group(0)->viewUsage(), OptionalContentUsage::On);
    EXPECT_EQ(oc->group(0)->printUsage(), OptionalContentUsage::Off);
    EXPECT_EQ(oc->group(1)->viewUsage(), OptionalContentUsage::Unset);
    EXPECT_FALSE(oc->group(1)->isOn());
    EXPECT_EQ(doctest::text(oc->group(2)->name(), oc->group(2)->nameLength()), U"AB");
    EXPECT_EQ(oc->findGroup({23, 0}), nullptr);
    EXPECT_EQ(oc->findGroup({20, 1}), nullptr);

    EXPECT_EQ(e.onRef(20), 1);
    EXPECT_EQ(e.onRef(21), 0);
    EXPECT_EQ(e.onRef(23), -1);  // not a group, not a membership dictionary
    PdfObject null;
    null.initNull();
    EXPECT_EQ(e.rule(&null), -1);
}

TEST(OptionalContentTest, NoProperties) {
    OpenedDoc d({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                 {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                 {3, "<< /Type /Page /Parent 2 0 R >>"},
                 {20, "<< /Type /OCG /Name (x) >>"}});
    ASSERT_TRUE(d.doc->isOk());
    PdfObject ref;
    ref.initRef(20, 0);
    bool visible = true;
    EXPECT_FALSE(d.doc->optionalContent()->evaluate(&ref, &visible));
    EXPECT_EQ(d.doc->optionalContent()->displayRoot()->childCount(), 0);
}

TEST(OptionalContentTest, MembershipPolicies) {
    const struct {
        const char* dict;
        int ruling;
    } cases[] = {
        {"/P /AnyOn /OCGs [20 0 R 21 0 R]", 1},
        {"/P /AnyOn /OCGs [21 0 R]", 0},
        {"/P /AnyOff /OCGs [20 0 R 21 0 R]", 1},
        {"/P /AnyOff /OCGs [20 0 R 22 0 R]", 0},
        {"/P /AllOn /OCGs [20 0 R 21 0 R]", 0},
        {"/P /AllOn /OCGs [20 0 R 22 0 R]", 1},
        {"/P /AllOff /OCGs 20 0 R", 0},
        {"/P /AllOff /OCGs 21 0 R", 1},
        {"/OCGs 21 0 R", 0},  // AnyOn by default
        {"/P /Bogus /OCGs [21 0 R]", 0},
        {"/P /AllOn /OCGs [24 0 R 3 0 R 5]", 1},  // no known group
        {"/P /AllOff", 1},
        {"/VE [/Not 20 0 R] /OCGs [20 0 R] /P /AllOn", 0},  // VE decides
        {"/VE [/Not 20 0 R 21 0 R]", 1},
        {"/VE [/And]", 1},
        {"/VE [/Or]", 0},
        {"/VE [/Or 21 0 R [/Not 21 0 R]]", 1},
        {"/VE [/And 20 0 R 21 0 R]", 0},
        {"/VE [/Xor 20 0 R]", 1},
        {"/VE []", 1},
    };
    for (const auto& c : cases) {
        Evaluator e({{30, std::string("<< /Type /OCMD ") + c.dict + " >>"}});
        EXPECT_EQ(e.onRef(30), c.ruling) << c.dict;
    }
    Evaluator notOcmd({{30, "<< /Type /Other /OCGs [21 0 R] >>"}});
    EXPECT_EQ(notOcmd.onRef(30), -1);
}

// Nesting beyond the depth limit counts as visible; operands that name the
// same arrays many times over are cut short instead of taking exponential
// time.
TEST(OptionalContentTest, DeepAndExplosiveExpressions) {
    // 60 nested "Not" levels around group 21 (off): the levels beyond the
    // limit count as visible, so the outcome is decided by the parity of the
    // 51 levels evaluated.
    std::string ve = "21 0 R";
    for (int i = 0; i < 60; ++i) {
        ve = "[/Not " + ve + "]";
    }
    Evaluator deep({{30, "<< /Type /OCMD /VE " + ve + " >>"}});
    EXPECT_EQ(deep.onRef(30), 0);

    // Each level is an "And" of the next level four times: 4^40 operands.
    std::map<int, std::string> objects;
    for (int i = 40; i < 80; ++i) {
        const std::string next = std::to_string(i + 1) + " 0 R ";
        objects[i] = "[/And " + next + next + next + next + "]";
    }
    objects[80] = "[/Not 21 0 R]";
    objects[30] = "<< /Type /OCMD /VE 40 0 R >>";
    Evaluator explosive(objects);
    EXPECT_EQ(explosive.onRef(30), 1);
    // A self-referencing expression ends at the depth limit.
    Evaluator self({{30, "<< /Type /OCMD /VE 31 0 R >>"}, {31, "[/Or 21 0 R 31 0 R 31 0 R]"}});
    EXPECT_EQ(self.onRef(30), 1);
}

TEST(OptionalContentTest, GroupsPastTheCapAreLeftOut) {
    // More groups than are read, all off: those read are off, the rest are
    // no groups at all, so their content is drawn.
    const int count = OptionalContent::maxGroups + 10;
    std::map<int, std::string> objects;
    std::string refs;
    for (int i = 0; i < count; ++i) {
        objects[100 + i] = "<< /Type /OCG /Name (G) >>";
        refs += std::to_string(100 + i) + " 0 R ";
    }
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [" + refs +
                 "] /D << /OFF [" + refs + "] >> >> >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R >>";
    OpenedDoc d(objects);
    ASSERT_TRUE(d.doc->isOk());
    OptionalContent* oc = d.doc->optionalContent();
    EXPECT_EQ(oc->groupCount(), OptionalContent::maxGroups);
    bool visible = true;
    PdfObject first, last;
    first.initRef(100, 0);
    last.initRef(100 + count - 1, 0);
    ASSERT_TRUE(oc->evaluate(&first, &visible));
    EXPECT_FALSE(visible);
    EXPECT_FALSE(oc->evaluate(&last, &visible));
}

TEST(OptionalContentTest, DisplayTree) {
    Evaluator e({{40, "[(Label) 20 0 R [21 0 R] 22 0 R []]"}}, "/Order [40 0 R 22 0 R]");
    OptionalContentDisplayNode* root = e.d.doc->optionalContent()->displayRoot();
    ASSERT_EQ(root->childCount(), 2);
    OptionalContentDisplayNode* labelled = root->child(0);
    EXPECT_EQ(doctest::text(labelled->label(), labelled->labelLength()), U"Label");
    // 20 with its nested children [21], then 22 (the empty array adds nothing).
    ASSERT_EQ(labelled->childCount(), 2);
    EXPECT_EQ(labelled->child(0)->group()->reference().number, 20);
    ASSERT_EQ(labelled->child(0)->childCount(), 1);
    EXPECT_EQ(labelled->child(0)->child(0)->group()->reference().number, 21);
    EXPECT_EQ(labelled->child(1)->group()->reference().number, 22);
    EXPECT_EQ(root->child(1)->group()->reference().number, 22);

    // An "Order" that contains itself is built to the depth limit.
    Evaluator self({{40, "[(L) 40 0 R]"}}, "/Order 40 0 R");
    int depth = 0;
    for (OptionalContentDisplayNode* n = self.d.doc->optionalContent()->displayRoot();
         n->childCount() > 0; n = n->child(0)) {
        ++depth;
    }
    EXPECT_EQ(depth, 50);  // nodes at depths 0 to 50

    // Several self-references at each level stay bounded.
    Evaluator wide({{40, "[(L) 40 0 R 40 0 R 40 0 R 40 0 R]"}}, "/Order 40 0 R");
    EXPECT_NE(wide.d.doc->optionalContent()->displayRoot(), nullptr);
}

}  // namespace
