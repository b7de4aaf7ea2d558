// The client's reader of triangle meshes: what it builds from a file, and the meshes it
// refuses because drawing them would read past one of their lists.

#include "client/GLContext.h"
#include "client/render/GraphicalRepresentation.h"
#include "client/render/Mesh.h"
#include "foundation/Log.h"
#include "model/HierarchyNode.h"
#include "model/Model.h"
#include "model/ModelLoader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps the log's lines in the order they arrive. They add up over a whole test, so a test that
// reads several models compares counts from before and after.
class CollectingSink : public LogAcceptor {
public:
    void acceptLine(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

// A model whose root node draws geometry object 1, a mesh made of the given channels.
std::string meshModel(const std::string& channels)
{
    return "<model><geometry><gobj id=\"1\"><trimesh><channels>" + channels
         + "</channels></trimesh></gobj></geometry><hierarchy><node gobj=\"1\"><name>part</name></node>"
           "</hierarchy></model>";
}

// The id decides what a channel is: "mesh" holds the positions, "normals" the normals, and a
// number makes it the texture channel of that number. Indices count from 1, three to a triangle.
std::string channel(const std::string& id, const std::string& vertices, const std::string& indices)
{
    return "<channel id=\"" + id + "\"><vertices>" + vertices + "</vertices><indices>" + indices
         + "</indices></channel>";
}

// Six vertices, numbered 1 to 6 in the file: one triangle at z = 0 and the same one at z = 1.
const std::string kTwoTriangles = "0 0 0  1 0 0  0 1 0  0 0 1  1 0 1  0 1 1";
// With this single normal, 1 is the only valid index into the list.
const std::string kUp = "0 0 1";

// Reads the model from a temporary file, collecting the log's lines.
class MeshReading : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test's body from running, so no mesh is read
        // without a context.
        ASSERT_TRUE(ensureGLContext());
        gLog.setSink(&mSink);
    }
    // gLog outlives the fixture, while mSink is destroyed with it, so the sink has to be taken out
    // first.
    void TearDown() override { gLog.setSink(nullptr); }

    // Each call overwrites the same file, so path() names the model read last in any warning.
    std::unique_ptr<Model> read(const std::string& text)
    {
        testsupport::writeFile(path(), text);
        ModelLoader loader;
        return std::unique_ptr<Model>(loader.loadModel(path()));
    }
    std::string path() const { return mDir.file("mesh.xml"); }
    const std::vector<std::string>& logLines() const { return mSink.lines; }

private:
    testsupport::TempDir mDir;
    CollectingSink mSink;
};

// Null when the root has no geometry object or one of another kind. The pointer is good only while
// the model lives.
gobj::TriMesh* rootMesh(const Model& model)
{
    return dynamic_cast<gobj::TriMesh*>(model.getRoot()->getGeometryObject().get());
}

} // namespace

TEST_F(MeshReading, IndicesAreOneBasedTriplesAndTheMeshGetsADisplayList)
{
    const std::unique_ptr<Model> model = read(meshModel(
        channel("mesh", kTwoTriangles, "1 2 3 4 5 6") + channel("normals", kUp, "1 1 1 1 1 1")
        + channel("1", "0 0 0  1 1 0", "1 2 1  2 2 1")));
    ASSERT_TRUE(model);
    gobj::TriMesh* const mesh = rootMesh(*model);
    ASSERT_NE(nullptr, mesh);
    // The file's 1 2 3 and 4 5 6, each lowered by one.
    const std::vector<std::array<int, 3>> expected = {{0, 1, 2}, {3, 4, 5}};
    EXPECT_EQ(expected, mesh->getPositions().indices);
    ASSERT_NE(nullptr, mesh->findTexChannel(1));
    // A number without a channel gives null, even below the highest one in use.
    EXPECT_EQ(nullptr, mesh->findTexChannel(0));

    GLVector3<double> centre;
    GLVector3<double> halfSizes;
    mesh->getBoundingBox(centre, halfSizes);
    // The vertices run from 0 to 1 on each axis: the centre is (0 + 1) / 2 and the half size (1 -
    // 0) / 2, both 0.5.
    EXPECT_EQ(GLVector3<double>(0.5, 0.5, 0.5), centre);
    EXPECT_EQ(GLVector3<double>(0.5, 0.5, 0.5), halfSizes);

    ASSERT_NE(nullptr, mesh->getGraphicalRepresentation());
    EXPECT_TRUE(mesh->getGraphicalRepresentation()->isValid());
    EXPECT_TRUE(logLines().empty());
}

// Each corner of a triangle takes one index from every channel, so each channel needs as many
// triangles as the positions and indices within its own list.
TEST_F(MeshReading, AMeshThatWouldBeReadPastItsListsIsRefusedWithAWarning)
{
    struct Case {
        const char* fault;
        std::string channels;
    };
    // The bad indices lie just outside where they can: 7 with six vertices, 2 with one normal, and
    // 0, which would become -1 once lowered by one.
    const Case cases[] = {
        {"position index past the list", channel("mesh", kTwoTriangles, "1 2 3 4 5 7") + channel("normals", kUp, "1 1 1 1 1 1")},
        {"position index 0", channel("mesh", kTwoTriangles, "0 2 3 4 5 6") + channel("normals", kUp, "1 1 1 1 1 1")},
        {"normal index past the list", channel("mesh", kTwoTriangles, "1 2 3 4 5 6") + channel("normals", kUp, "1 1 1 1 1 2")},
        {"fewer normal triangles", channel("mesh", kTwoTriangles, "1 2 3 4 5 6") + channel("normals", kUp, "1 1 1")},
        {"no normals", channel("mesh", kTwoTriangles, "1 2 3 4 5 6")},
        {"texture index past the list", channel("mesh", kTwoTriangles, "1 2 3 4 5 6") + channel("normals", kUp, "1 1 1 1 1 1")
                                            + channel("2", "0 0 0", "1 1 1 1 1 9")},
        {"fewer texture triangles", channel("mesh", kTwoTriangles, "1 2 3 4 5 6") + channel("normals", kUp, "1 1 1 1 1 1")
                                        + channel("2", "0 0 0", "1 1 1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // The sink still holds the warnings of the earlier cases, so only the growth counts.
        const size_t before = logLines().size();
        const std::unique_ptr<Model> model = read(meshModel(c.channels));
        ASSERT_TRUE(model);
        // The model itself loads and keeps its node; only the geometry is left out.
        EXPECT_FALSE(model->getRoot()->getGeometryObject());
        ASSERT_EQ(before + 1, logLines().size());
        const std::string& warning = logLines().back();
        EXPECT_NE(std::string::npos, warning.find("W ")) << warning;
        EXPECT_NE(std::string::npos, warning.find(path())) << warning;
        // The warning names the geometry object's id along with the file, so the mesh can be found
        // in a model that has many.
        EXPECT_NE(std::string::npos, warning.find("mesh 1")) << warning;
    }
}

TEST_F(MeshReading, ATextureChannelNumberAboveTheBoundIsIgnoredWithAWarning)
{
    const std::unique_ptr<Model> model = read(meshModel(
        channel("mesh", kTwoTriangles, "1 2 3 4 5 6") + channel("normals", kUp, "1 1 1 1 1 1")
        + channel("2000000000", "0 0 0", "1 1 1 1 1 1") + channel("3", "0 0 0", "1 1 1 1 1 1")));
    ASSERT_TRUE(model);
    gobj::TriMesh* const mesh = rootMesh(*model);
    ASSERT_NE(nullptr, mesh);
    // Slots run from 0 to the highest number accepted, so channel 3 gives 4. Were the large number
    // accepted too, it would call for two billion of them.
    EXPECT_EQ(4, mesh->getTexChannelSlots());
    EXPECT_NE(nullptr, mesh->findTexChannel(3));
    ASSERT_EQ(1u, logLines().size());
    EXPECT_NE(std::string::npos, logLines()[0].find("2000000000")) << logLines()[0];
}

// The order of the channels matters here: the normals are valid but stand after the negative
// number, which leaves the mesh as in the "no normals" case above.
TEST_F(MeshReading, ANegativeChannelNumberEndsTheChannelList)
{
    const std::unique_ptr<Model> model = read(meshModel(
        channel("mesh", kTwoTriangles, "1 2 3 4 5 6") + channel("-1", "0 0 0", "1 1 1 1 1 1")
        + channel("normals", kUp, "1 1 1 1 1 1")));
    ASSERT_TRUE(model);
    // The normals after the negative channel are never read, so the mesh cannot be drawn.
    EXPECT_FALSE(model->getRoot()->getGeometryObject());
}
