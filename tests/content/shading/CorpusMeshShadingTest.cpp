// The mesh shadings of the corpus hold as many vertices, triangles and
// patches as their data does: a Python reference (pikepdf decodes the
// streams) counts them from the stream bytes by the PDF rules (vertex and
// patch sizes from the bit widths, the edge flags of free-form meshes and
// patches), and the parsed shadings must agree.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../ContentTestSupport.h"
#include "content/SharedRef.h"
#include "content/shading/Shading.h"
#include "document/CrossRefTable.h"
#include "document/PdfDocument.h"
#include "foundation/ByteString.h"
#include "support/TestPaths.h"

namespace {

// Prints "path<TAB>object<TAB>type<TAB>vertices<TAB>triangles<TAB>patches"
// for every mesh shading stream of the files that open.
const char* kMeshCounter = R"PY(
import math, os, sys
import pikepdf
corpus = sys.argv[1]
for line in open(os.path.join(corpus, 'index.tsv'), encoding='utf-8').read().splitlines()[1:]:
    f = line.split('\t')
    if not f or not f[0]:
        continue
    try:
        pdf = pikepdf.open(os.path.join(corpus, f[0]), password=f[1] if len(f) > 1 else '')
    except Exception:
        continue
    for obj in pdf.objects:
        try:
            if not isinstance(obj, pikepdf.Stream) or '/ShadingType' not in obj:
                continue
            t = int(obj.ShadingType)
            if t < 4 or t > 7:
                continue
            bc, bk = int(obj.BitsPerCoordinate), int(obj.BitsPerComponent)
            bf = 0 if t == 5 else int(obj.BitsPerFlag)
            n = min((len(obj.Decode) - 4) // 2, 32)
            data = obj.read_bytes()
        except Exception:
            continue
        vertices = triangles = patches = 0
        if t in (4, 5):
            size = math.ceil((bf + 2 * bc + n * bk) / 8)
            vertices = min(len(data) // size, 1 << 20)
            if t == 4:
                count, last = 0, None
                for v in range(vertices):
                    flag = data[v * size] >> (8 - bf)
                    if count < 2:
                        count += 1
                    elif count == 2 or flag != 0:
                        triangles += 1
                        count = 3
                    else:
                        count = 1
            else:
                per = int(obj.VerticesPerRow)
                rows = vertices // per if per >= 2 else 0
                triangles = 2 * (rows - 1) * (per - 1) if rows >= 2 else 0
        else:
            pos = 0
            while pos < len(data) and patches < (1 << 17):
                flag = data[pos] >> (8 - bf)
                points = (4 if flag == 0 else 0) + (8 if t == 6 else 12)
                colours = 4 if flag == 0 else 2
                size = math.ceil((bf + 2 * bc * points + n * bk * colours) / 8)
                if pos + size > len(data):
                    break
                if flag <= 3 and (flag == 0 or patches > 0):
                    patches += 1
                pos += size
        print('%s\t%d\t%d\t%d\t%d\t%d' % (f[0], obj.objgen[0], t, vertices, triangles, patches))
)PY";

// The script's counts and the parsed shadings are worked out separately from the same streams, so
// a slip in the walk over the vertex or patch records shows as a different number. For each row
// the test fetches the object by its number and compares the counts that its shading type has.
TEST(CorpusMeshShading, CountsMatchTheStreamData) {
    QVX_REQUIRE_REFERENCE(!qvxtest::readFile(qvxtest::corpusDir() + "/index.tsv").empty(),
                qvxtest::corpusDir() + "/index.tsv");
    std::string out;
    // Importing pikepdf alone first tells a machine without the module apart from a failure of the
    // counting script, which the next line treats as a test failure.
    QVX_REQUIRE_REFERENCE(qvxtest::runPython("import pikepdf", {}, &out), "python3-pikepdf");
    ASSERT_TRUE(qvxtest::runPython(kMeshCounter, {qvxtest::corpusDir()}, &out));
    const std::vector<std::string> rows = qvxtest::splitLines(out);
    // With no rows the loop below would check nothing and the test would pass.
    ASSERT_FALSE(rows.empty());
    std::string openFile;
    std::unique_ptr<PdfDocument> doc;
    for (const std::string& row : rows) {
        const std::vector<std::string> f = qvxtest::splitTabs(row);
        // The columns are file, object, type, vertices, triangles and patches; the code below
        // indexes up to f[5], so a short row must stop here.
        ASSERT_EQ(f.size(), 6u) << row;
        SCOPED_TRACE(row);
        // The script finishes one file before it goes on to the next, so the rows of a file stand
        // together and the document is opened once for them. The PdfObject and the Shading below
        // belong to one pass of the loop and are destroyed before a later row replaces the
        // document.
        if (f[0] != openFile) {
            doc = std::make_unique<PdfDocument>(new ByteString((qvxtest::corpusDir() + "/" + f[0]).c_str()),
                                                nullptr, nullptr);
            openFile = f[0];
        }
        ASSERT_TRUE(doc->crossRefTable());
        PdfObject obj;
        // The script prints the object number without its generation, so generation 0 is passed
        // here.
        doc->crossRefTable()->fetch(std::stoi(f[1]), 0, &obj);
        RefPtr<Shading> shading(Shading::parse(&obj));
        ASSERT_TRUE(shading);
        ASSERT_EQ(shading->getShadingType(), std::stoi(f[2]));
        // The script lets only types 4 to 7 through and the type was just matched against its
        // column, so 4 and 5 are triangle meshes, 6 and 7 are patch meshes, and the casts hold.
        // For a triangle mesh the patch column is 0 and goes unread, as the vertex and triangle
        // columns do for a patch mesh.
        if (shading->getShadingType() <= 5) {
            auto* mesh = static_cast<TriangleMeshShading*>(shading.get());
            EXPECT_EQ(mesh->getVertexCount(), std::stoi(f[3]));
            EXPECT_EQ(mesh->getTriangleCount(), std::stoi(f[4]));
        } else {
            EXPECT_EQ(static_cast<PatchMeshShading*>(shading.get())->getPatchCount(), std::stoi(f[5]));
        }
    }
}

}  // namespace
