/*
 * Checks how PDF action dictionaries, destination arrays, file specifications and URIs are turned
 * into objects. A fixture places the text under test in a tiny document as object 10, fetches it
 * back as a parsed value and passes it to the static parsers of Action. A null result means the
 * input was rejected, so the tests assert non-null before casting to a concrete action class and
 * reading its fields. Rules with many variants are driven by tables of input and expected result.
 */
#include "document/Action.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DocumentTestSupport.h"
#include "foundation/ByteString.h"

using doctest::OpenedDoc;

namespace {

// The document has a single page, yet a destination to page 4 is expected to parse below: page
// numbers are not checked against the page count at this stage.
const std::map<int, std::string> kBase = {
    {1, "<< /Type /Catalog /Pages 2 0 R >>"},
    {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
    {3, "<< /Type /Page /Parent 2 0 R >>"},
};

// Parses each value as object 10 of a small document.
class ActionFixture {
public:
    // Object 12 is a page outside the page tree, there only as a target for "12 0 R" in the tested
    // values. Without a base, baseUri stays null and parse() passes that null on.
    explicit ActionFixture(const std::string& value, const char* base = nullptr) {
        std::map<int, std::string> objects = kBase;
        objects[10] = value;
        objects[12] = "<< /Type /Page >>";
        d = std::make_unique<OpenedDoc>(objects);
        d->fetch(10, &obj);
        if (base) {
            baseUri = std::make_unique<ByteString>(base);
        }
    }
    // The raw pointer handed back is owned by the caller, so it is wrapped at once.
    std::unique_ptr<Action> parse() { return std::unique_ptr<Action>(Action::parse(&obj, baseUri.get())); }
    std::unique_ptr<GoToAction> parseDestination() {
        return std::unique_ptr<GoToAction>(Action::parseDestination(&obj));
    }
    // Declared before obj so that it is destroyed after it: the document outlives the value
    // fetched from it.
    std::unique_ptr<OpenedDoc> d;
    PdfObject obj;
    std::unique_ptr<ByteString> baseUri;
};

// Copies by length, so an embedded zero byte would not cut the text short. A null string becomes
// "(null)", which makes a comparison fail with a readable message instead of crashing.
std::string str(const ByteString* s) {
    return s ? std::string(s->cString(), static_cast<size_t>(s->length())) : "(null)";
}

TEST(ActionTest, GoToDestinations) {
    ActionFixture fit("<< /S /GoTo /D [3 /Fit] >>");
    auto a = fit.parse();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->kind(), ActionKind::GoTo);
    const Destination* dest = static_cast<GoToAction*>(a.get())->destination();
    ASSERT_NE(dest, nullptr);
    EXPECT_FALSE(dest->isPageRef());
    // An integer page in the array counts from zero and pageNumber() from one, so 3 becomes 4.
    EXPECT_EQ(dest->pageNumber(), 4);
    EXPECT_EQ(dest->kind(), DestinationKind::Fit);

    ActionFixture xyz("<< /S /GoTo /D [12 0 R /XYZ null 700 0] >>");
    a = xyz.parse();
    ASSERT_NE(a, nullptr);
    dest = static_cast<GoToAction*>(a.get())->destination();
    EXPECT_TRUE(dest->isPageRef());
    EXPECT_EQ(dest->pageRef().number, 12);
    EXPECT_EQ(dest->kind(), DestinationKind::XYZ);
    // A null operand leaves that coordinate as it is, while a zoom of 0 still counts as a change
    // and is reported as 0.
    EXPECT_FALSE(dest->changesLeft());
    EXPECT_TRUE(dest->changesTop());
    EXPECT_DOUBLE_EQ(dest->top(), 700);
    EXPECT_TRUE(dest->changesZoom());
    EXPECT_DOUBLE_EQ(dest->zoom(), 0);

    ActionFixture named("<< /S /GoTo /D /chapter1 >>");
    a = named.parse();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(str(static_cast<GoToAction*>(a.get())->namedDestination()), "chapter1");
    ActionFixture namedString("<< /S /GoTo /D (sec.2) >>");
    a = namedString.parse();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(str(static_cast<GoToAction*>(a.get())->namedDestination()), "sec.2");

    // A dictionary is no destination.
    EXPECT_EQ(ActionFixture("<< /S /GoTo /D << /D [0 /Fit] >> >>").parse(), nullptr);
}

TEST(ActionTest, DestinationArrays) {
    // A missing operand rejects /FitH and /FitR, but one of the wrong type turns them into a plain
    // Fit; /XYZ accepts no operands yet rejects a name. Page 2147483647 is rejected, as its
    // one-based number would not fit in an int. Where ok is false, kind is only a filler and is
    // not compared.
    const struct {
        const char* array;
        bool ok;
        DestinationKind kind;
    } cases[] = {
        {"[5 /XYZ /Left]", false, DestinationKind::XYZ},
        {"[5 /FitH /Top]", true, DestinationKind::Fit},
        {"[5 /FitH]", false, DestinationKind::FitH},
        {"[5 /FitBV 30]", true, DestinationKind::FitBV},
        {"[5 /FitR 0 0 100]", false, DestinationKind::FitR},
        {"[5 /FitR 0 null 100 200]", true, DestinationKind::Fit},
        {"[5 /FitR 1 2 3 4]", true, DestinationKind::FitR},
        {"[5]", false, DestinationKind::XYZ},
        {"[5 /Zoom]", false, DestinationKind::XYZ},
        {"[/Page /Fit]", false, DestinationKind::Fit},
        {"[2147483647 /Fit]", false, DestinationKind::Fit},
        {"[0 /XYZ]", true, DestinationKind::XYZ},
        {"[0 /FitB]", true, DestinationKind::FitB},
    };
    for (const auto& c : cases) {
        ActionFixture f(c.array);
        auto a = f.parseDestination();
        EXPECT_EQ(a != nullptr, c.ok) << c.array;
        if (a && c.ok) {
            EXPECT_EQ(a->destination()->kind(), c.kind) << c.array;
        }
    }
    // Four distinct values show the operand order: left, bottom, right, top.
    ActionFixture fitr("[0 /FitR 1 2 3 4]");
    auto a = fitr.parseDestination();
    ASSERT_NE(a, nullptr);
    const Destination* d = a->destination();
    EXPECT_DOUBLE_EQ(d->left(), 1);
    EXPECT_DOUBLE_EQ(d->bottom(), 2);
    EXPECT_DOUBLE_EQ(d->right(), 3);
    EXPECT_DOUBLE_EQ(d->top(), 4);
}

TEST(ActionTest, RemoteAndLaunch) {
    EXPECT_EQ(ActionFixture("<< /S /GoToR /D [0 /Fit] >>").parse(), nullptr);
    ActionFixture remote("<< /S /GoToR /F (/d/docs/other.pdf) /D (intro) >>");
    auto a = remote.parse();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->kind(), ActionKind::GoToRemote);
    EXPECT_EQ(str(static_cast<GoToRemoteAction*>(a.get())->file()), "d:\\docs\\other.pdf");
    EXPECT_EQ(str(static_cast<GoToRemoteAction*>(a.get())->namedDestination()), "intro");

    // Both the file and its parameters come from the nested /Win dictionary here.
    ActionFixture launch("<< /S /Launch /Win << /F (/c/prog/run.exe) /P (-x) >> >>");
    a = launch.parse();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->kind(), ActionKind::Launch);
    EXPECT_EQ(str(static_cast<LaunchAction*>(a.get())->file()), "c:\\prog\\run.exe");
    EXPECT_EQ(str(static_cast<LaunchAction*>(a.get())->parameters()), "-x");
    EXPECT_EQ(ActionFixture("<< /S /Launch >>").parse(), nullptr);
}

TEST(ActionTest, FileSpecNames) {
    // A leading one-letter component becomes a drive, a longer one followed by another becomes a
    // \\server\share name, and a lone one keeps a single backslash. In the "a" case, C++ and then
    // PDF unescaping leave a\/b/c, whose escaped slash stays a slash. In a dictionary /DOS wins
    // over /F, and /UF alone yields nothing.
    const struct {
        const char* plan;
        const char* name;
    } cases[] = {
        {"(/c)", "c:"},
        {"(/c/dir/file.pdf)", "c:\\dir\\file.pdf"},
        {"(/server/share)", "\\\\server\\share"},
        {"(/name)", "\\name"},
        {"(//x/y)", "\\x\\y"},
        {"(a\\\\/b/c)", "a/b\\c"},
        {"(relative/doc.pdf)", "relative\\doc.pdf"},
        {"<< /DOS (dos.pdf) /F (other.pdf) >>", "dos.pdf"},
        {"<< /F (f.pdf) >>", "f.pdf"},
        {"<< /UF (u.pdf) >>", nullptr},
        {"42", nullptr},
    };
    for (const auto& c : cases) {
        ActionFixture f(c.plan);
        std::unique_ptr<ByteString> name(Action::fileSpecName(&f.obj));
        if (c.name) {
            ASSERT_NE(name, nullptr) << c.plan;
            EXPECT_EQ(str(name.get()), c.name) << c.plan;
        } else {
            EXPECT_EQ(name, nullptr) << c.plan;
        }
    }
}

TEST(ActionTest, Uris) {
    // The base applies only to relative URIs. A colon marks a scheme unless a slash precedes it,
    // so a/b:c is still joined to the base. Joining drops a leading slash and inserts one unless
    // the base ends in a slash or question mark: "base?" and "/doc" give "base?doc".
    const struct {
        const char* uri;
        const char* base;
        const char* result;
    } cases[] = {
        {"mailto:someone", "base/", "mailto:someone"},
        {"http://x.org/a", nullptr, "http://x.org/a"},
        {"www.example.com", "base", "http://www.example.com"},
        {"doc/page", "base/", "base/doc/page"},
        {"doc/page", "base", "base/doc/page"},
        {"/doc", "base?", "base?doc"},
        {"doc/page", nullptr, "doc/page"},
        {"a/b:c", "base", "base/a/b:c"},
    };
    for (const auto& c : cases) {
        ActionFixture f(std::string("<< /S /URI /URI (") + c.uri + ") >>", c.base);
        auto a = f.parse();
        ASSERT_NE(a, nullptr) << c.uri;
        ASSERT_EQ(a->kind(), ActionKind::Uri);
        EXPECT_EQ(str(static_cast<UriAction*>(a.get())->uri()), c.result) << c.uri;
    }
    EXPECT_EQ(ActionFixture("<< /S /URI /URI /name >>").parse(), nullptr);
}

TEST(ActionTest, NamedMovieUnknownAndBadActions) {
    ActionFixture next("<< /S /Named /N /NextPage >>");
    auto a = next.parse();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(str(static_cast<NamedAction*>(a.get())->name()), "NextPage");
    EXPECT_EQ(ActionFixture("<< /S /Named /N (Next) >>").parse(), nullptr);

    // When /Annot holds a reference, /T is not read, so the title stays null; with neither key the
    // action is rejected.
    ActionFixture movie("<< /S /Movie /Annot 12 0 R /T (ignored) >>");
    a = movie.parse();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(static_cast<MovieAction*>(a.get())->annotationRef().number, 12);
    EXPECT_EQ(static_cast<MovieAction*>(a.get())->title(), nullptr);
    ActionFixture titled("<< /S /Movie /T (clip) >>");
    a = titled.parse();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(str(static_cast<MovieAction*>(a.get())->title()), "clip");
    EXPECT_EQ(ActionFixture("<< /S /Movie >>").parse(), nullptr);

    // An unsupported type still yields an action that keeps its type name, unlike the malformed
    // values below, which yield null.
    ActionFixture unknown("<< /S /JavaScript /JS (app.alert(1)) >>");
    a = unknown.parse();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind(), ActionKind::Unknown);
    EXPECT_EQ(str(static_cast<UnknownAction*>(a.get())->type()), "JavaScript");

    // In turn: an array instead of a dictionary, a string where /S needs a name, no /S at all, and
    // the null object.
    for (const char* bad : {"[/S /GoTo]", "<< /S (GoTo) >>", "<< /D [0 /Fit] >>", "null"}) {
        EXPECT_EQ(ActionFixture(bad).parse(), nullptr) << bad;
    }
}

}  // namespace
