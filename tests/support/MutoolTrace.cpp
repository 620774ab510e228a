/*
 * Reads mutool's trace line by line, one tag to a line, and builds a flat list of calls. A path or
 * text tag sets the current matrix, and the path elements or glyphs that follow are put through it
 * into device space. Path elements join the call that is open until its closing tag, while glyphs
 * become calls of their own after their text call. normalizePath is a separate step for callers
 * that compare two paths.
 */
#include "support/MutoolTrace.h"

#include <charconv>
#include <cmath>
#include <map>

#include "support/TestPaths.h"

namespace qvxtest {

namespace {

// One start tag of mutool's output: its name and attributes.
struct Tag {
    std::string name;
    bool closing = false;
    std::map<std::string, std::string> attributes;
};

// Fills tag from the first '<' of the line. For <moveto x="1" y="2"/> the name is moveto and the
// attributes are x=1 and y=2. Text without a tag gives false.
bool parseTag(const std::string& line, Tag* tag) {
    size_t i = line.find('<');
    if (i == std::string::npos) return false;
    ++i;
    if (i < line.size() && line[i] == '/') {
        tag->closing = true;
        ++i;
    }
    size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '>' && line[end] != '/') ++end;
    tag->name = line.substr(i, end - i);
    i = end;
    while (i < line.size()) {
        const size_t eq = line.find("=\"", i);
        if (eq == std::string::npos) break;
        // The attribute's name is found by walking back from the equals sign to the blank before
        // it, but not past the end of the previous value.
        size_t nameStart = eq;
        while (nameStart > i && line[nameStart - 1] != ' ') --nameStart;
        const size_t valueEnd = line.find('"', eq + 2);
        if (valueEnd == std::string::npos) break;
        tag->attributes[line.substr(nameStart, eq - nameStart)] =
            line.substr(eq + 2, valueEnd - eq - 2);
        i = valueEnd + 1;
    }
    return !tag->name.empty();
}

std::vector<double> numbersOf(const std::string& text) {
    std::vector<double> out;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        while (p < end && (*p == ' ' || *p == ',')) ++p;
        if (p >= end) break;
        double v = 0;
        const auto result = std::from_chars(p, end, v);
        // What does not start a number is skipped one character at a time, so stray letters do not
        // end the list.
        if (result.ec != std::errc()) {
            ++p;
            continue;
        }
        out.push_back(v);
        p = result.ptr;
    }
    return out;
}

// The code points of an attribute value: UTF-8 with XML character
// references and the five predefined entities.
std::vector<int> codePointsOf(const std::string& text) {
    std::vector<int> out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '&') {
            const size_t semi = text.find(';', i);
            if (semi != std::string::npos) {
                const std::string ref = text.substr(i + 1, semi - i - 1);
                static const std::map<std::string, int> named = {
                    {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
                const auto it = named.find(ref);
                if (it != named.end()) {
                    out.push_back(it->second);
                } else if (ref.size() > 2 && ref[0] == '#' && (ref[1] == 'x' || ref[1] == 'X')) {
                    out.push_back(static_cast<int>(std::stol(ref.substr(2), nullptr, 16)));
                } else if (ref.size() > 1 && ref[0] == '#') {
                    out.push_back(static_cast<int>(std::stol(ref.substr(1))));
                }
                // A reference that matches none of these forms adds nothing and is skipped whole.
                i = semi + 1;
                continue;
            }
        }
        // The lead byte gives the length and the top bits, and each further byte adds six bits.
        // For E2 82 AC the value goes from 2 to 0x82 to 0x20AC, the euro sign.
        int length = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        int value = length == 1 ? c : length == 2 ? c & 0x1f : length == 3 ? c & 0x0f : c & 0x07;
        for (int k = 1; k < length && i + static_cast<size_t>(k) < text.size(); ++k) {
            value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        }
        out.push_back(value);
        i += static_cast<size_t>(length);
    }
    return out;
}

// The first number of an attribute, or 0 when it is absent or holds none.
double attribute(const Tag& tag, const char* name) {
    const auto it = tag.attributes.find(name);
    if (it == tag.attributes.end()) return 0;
    const std::vector<double> v = numbersOf(it->second);
    return v.empty() ? 0 : v[0];
}

}  // namespace

std::vector<MutoolCall> parseMutoolTrace(const std::string& xml) {
    std::vector<MutoolCall> calls;
    MutoolCall* open = nullptr;  // the path call whose elements follow
    // Shared by all calls: each path or text tag overwrites it, and it holds until the next one.
    double m[6] = {1, 0, 0, 1, 0, 0};
    bool inText = false;
    auto point = [&](PathElement& e, double x, double y) {
        // With the matrix 10 0 0 -10 50 700 the point 2, 3 becomes 10*2 + 50 = 70 and -10*3 + 700
        // = 670.
        e.points.push_back(m[0] * x + m[2] * y + m[4]);
        e.points.push_back(m[1] * x + m[3] * y + m[5]);
    };
    for (const std::string& line : splitLines(xml)) {
        Tag tag;
        if (!parseTag(line, &tag)) continue;
        static const std::map<std::string, std::string> pathOps = {
            {"fill_path", "fill"}, {"stroke_path", "stroke"}, {"clip_path", "clip"},
            {"clip_stroke_path", "clipToStrokeOutline"}};
        const auto op = pathOps.find(tag.name);
        // Matches by the ending, so fill_text, clip_text and their like are all handled alike.
        const bool textOp = tag.name.size() > 5 && tag.name.compare(tag.name.size() - 5, 5, "_text") == 0;
        if (tag.closing) {
            if (op != pathOps.end()) open = nullptr;
            if (textOp) inText = false;
            continue;
        }
        if (textOp) {
            const std::vector<double> t = numbersOf(tag.attributes["transform"]);
            // Without exactly six numbers the identity is used: 1 at places 0 and 3, 0 elsewhere.
            for (int i = 0; i < 6; ++i) m[i] = t.size() == 6 ? t[i] : (i == 0 || i == 3);
            inText = true;
            MutoolCall call;
            call.op = tag.name;
            call.colorSpace = tag.attributes["colorspace"];
            calls.push_back(call);
            continue;
        }
        if (inText && tag.name == "g") {
            const std::string glyph = tag.attributes["glyph"];
            const std::vector<int> unicode = codePointsOf(tag.attributes["unicode"]);
            // An entry without a glyph belongs to the glyph before it. An fi ligature comes as one
            // entry with the glyph and f, then one with -1 and i, and ends as a single call
            // holding both. Directly after the text tag there is no glyph to join, so such an
            // entry gets a call of its own.
            if ((glyph.empty() || glyph == "-1") && !calls.empty() &&
                calls.back().op == "glyph") {
                calls.back().unicode.insert(calls.back().unicode.end(), unicode.begin(),
                                            unicode.end());
                continue;
            }
            MutoolCall call;
            call.op = "glyph";
            call.glyph = glyph;
            call.unicode = unicode;
            const double x = attribute(tag, "x"), y = attribute(tag, "y");
            call.x = m[0] * x + m[2] * y + m[4];
            call.y = m[1] * x + m[3] * y + m[5];
            calls.push_back(call);
            continue;
        }
        if (tag.name == "fill_image" || tag.name == "fill_image_mask" ||
            tag.name == "clip_image_mask") {
            MutoolCall call;
            call.op = tag.name;
            call.colorSpace = tag.attributes["colorspace"];
            call.width = static_cast<int>(attribute(tag, "width"));
            call.height = static_cast<int>(attribute(tag, "height"));
            calls.push_back(call);
            continue;
        }
        if (op != pathOps.end()) {
            MutoolCall call;
            call.op = op->second;
            // A clip_path with the eofill winding thus becomes clipEvenOdd.
            if (tag.attributes["winding"] == "eofill") call.op += "EvenOdd";
            call.colorSpace = tag.attributes["colorspace"];
            call.color = numbersOf(tag.attributes["color"]);
            const std::vector<double> t = numbersOf(tag.attributes["transform"]);
            for (int i = 0; i < 6; ++i) m[i] = t.size() == 6 ? t[i] : (i == 0 || i == 3);
            calls.push_back(call);
            // This points into calls, so it holds only until the vector grows; the closing tag
            // resets it before the next call is added.
            open = &calls.back();
            continue;
        }
        if (open && (tag.name == "moveto" || tag.name == "lineto")) {
            PathElement e{tag.name == "moveto" ? 'm' : 'l', {}};
            point(e, attribute(tag, "x"), attribute(tag, "y"));
            open->path.push_back(e);
        } else if (open && tag.name == "curveto") {
            PathElement e{'c', {}};
            // The two control points come first and the end point last, the order normalizePath
            // counts on.
            point(e, attribute(tag, "x1"), attribute(tag, "y1"));
            point(e, attribute(tag, "x2"), attribute(tag, "y2"));
            point(e, attribute(tag, "x3"), attribute(tag, "y3"));
            open->path.push_back(e);
        } else if (open && tag.name == "closepath") {
            open->path.push_back(PathElement{'h', {}});
        } else if (!open && tag.name != "document" && tag.name != "page") {
            // Other elements outside a path are kept by name alone, so that their place among the
            // calls can still be seen.
            MutoolCall call;
            call.op = tag.name;
            calls.push_back(call);
        }
    }
    return calls;
}

bool runMutoolTrace(const std::string& file, int page, const std::string& password,
                    std::vector<MutoolCall>* calls) {
    std::vector<std::string> argv = {"mutool", "trace"};
    if (!password.empty()) {
        argv.push_back("-p");
        argv.push_back(password);
    }
    argv.push_back(file);
    argv.push_back(std::to_string(page));
    const CommandResult result = runCommand(argv);
    // A zero exit code is not enough: the output must also hold a page element.
    if (result.exitCode != 0 || result.output.find("<page") == std::string::npos) return false;
    *calls = parseMutoolTrace(result.output);
    return true;
}

// Tracks the subpath's start and the current point while copying, since both rules for dropping a
// lineto depend on them.
std::vector<PathElement> normalizePath(const std::vector<PathElement>& path) {
    std::vector<PathElement> out;
    double startX = 0, startY = 0, lastX = 0, lastY = 0;
    auto near = [](double a, double b) { return std::fabs(a - b) < 0.01; };
    for (size_t i = 0; i < path.size(); ++i) {
        const PathElement& e = path[i];
        // The current point stays where it was, so tiny steps cannot add up unseen: of three steps
        // of 0.004 along x the first two go, and the third, now 0.012 away, is kept.
        if (e.op == 'l' && near(e.points[0], lastX) && near(e.points[1], lastY)) continue;
        // A triangle written as m 0 0, l 10 0, l 10 10, l 0 0, h loses its last lineto, because
        // the closepath draws that edge itself.
        if (e.op == 'l' && i + 1 < path.size() && path[i + 1].op == 'h' &&
            near(e.points[0], startX) && near(e.points[1], startY)) {
            lastX = e.points[0];
            lastY = e.points[1];
            continue;
        }
        if (e.op == 'm') {
            startX = e.points[0];
            startY = e.points[1];
        }
        // A curve holds six numbers, and its last two are the new current point.
        if (e.points.size() >= 2) {
            lastX = e.points[e.points.size() - 2];
            lastY = e.points[e.points.size() - 1];
        } else if (e.op == 'h') {
            // After a closepath the current point is the subpath's start again.
            lastX = startX;
            lastY = startY;
        }
        out.push_back(e);
    }
    return out;
}

}  // namespace qvxtest
