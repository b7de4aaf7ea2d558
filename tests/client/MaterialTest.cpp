// Textured materials: the texture each gets from the cache, the wrap modes it leaves set, and
// what the model reader makes of material elements.

#include "client/GLContext.h"
#include "client/render/Material.h"
#include "client/render/RenderQueue.h"
#include "model/HierarchyNode.h"
#include "model/Model.h"
#include "model/ModelLoader.h"
#include "support/TestSupport.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const std::string kImage = "data/textures/tex_crate.png";

// Repeat and offset keep their defaults, so materials built from this helper differ only in their
// wrap modes.
hna::TextureCoordinates wraps(int u, int v)
{
    hna::TextureCoordinates coordinates;
    coordinates.u.wrap = u;
    coordinates.v.wrap = v;
    return coordinates;
}

// The wrap modes of the texture bound on the active unit.
std::pair<GLint, GLint> boundWraps()
{
    // Zero is none of GL's wrap modes, so a query that fails leaves a value that no case expects.
    GLint s = 0;
    GLint t = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &t);
    return {s, t};
}

} // namespace

// Wrap modes belong to the GL texture object, so one image used with two sets of modes needs two
// textures, each under a key of its own. Two materials with equal settings must still share one.
// Mirror in u with no wrap in v, for example, gives the key data/textures/tex_crate.png_m_c.
TEST(ColorTextureMaterial, EachWrapCombinationHasItsOwnTextureLeftBoundWithItsModes)
{
    ASSERT_TRUE(ensureGLContext());
    struct Case {
        int u;
        int v;
        // Follows the image path in the key, with the mark for u before the one for v; tiling in
        // both directions adds nothing.
        std::string keySuffix;
        GLint wrapS;
        GLint wrapT;
    };
    // Mesa has mirrored repeat, so the "_m" mark is always given here.
    const Case cases[] = {
        {hna::TextureAxis::kTile, hna::TextureAxis::kTile, "", GL_REPEAT, GL_REPEAT},
        {hna::TextureAxis::kMirror, hna::TextureAxis::kNone, "_m_c", GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE},
        {hna::TextureAxis::kNone, hna::TextureAxis::kMirror, "_c_m", GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keySuffix);
        // boundWraps() reads the active unit, and an earlier test may have left another one
        // selected.
        glActiveTexture(GL_TEXTURE0);
        const hna::ColorTextureMaterial first(kImage, "first", 1, wraps(c.u, c.v));
        EXPECT_EQ(std::make_pair(c.wrapS, c.wrapT), boundWraps());
        // The first material is still alive, so this one should find its texture in the cache. The
        // modes are checked again because a cached texture must be left bound just like a newly
        // made one.
        const hna::ColorTextureMaterial second(kImage, "second", 1, wraps(c.u, c.v));
        EXPECT_EQ(std::make_pair(c.wrapS, c.wrapT), boundWraps());

        EXPECT_EQ(kImage + c.keySuffix, first.getTextureKey());
        ASSERT_TRUE(first.getTexture());
        EXPECT_EQ(first.getTexture().get(), second.getTexture().get());
        ASSERT_NE(nullptr, first.getTexture()->getPayload());
        // GL keeps the id 0 for the default texture, so a loaded image has another one.
        EXPECT_NE(0u, first.getTexture()->getPayload()->id);
    }
}

// Channel 3 is the mesh's map channel, not a texture unit: apply() has to record which unit it
// feeds, here unit 1.
TEST(ColorTextureMaterial, ApplyFeedsItsChannelToUnitOneAndUnapplyLeavesNoTextureOn)
{
    ASSERT_TRUE(ensureGLContext());
    hna::TextureCoordinates coordinates;
    coordinates.u.repeat = 4.0;
    coordinates.v.offset = 0.25;
    hna::ColorTextureMaterial material(kImage, "crate", 3, coordinates);

    material.apply();
    ASSERT_EQ(1u, material.getUnitMap().size());
    EXPECT_EQ(1, material.getUnitMap().at(3));
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // The enable flag and the texture matrix are kept per unit, so the reads below concern unit 1
    // only because apply() leaves it active.
    EXPECT_EQ(GL_TEXTURE1, active);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLdouble textureMatrix[16];
    glGetDoublev(GL_TEXTURE_MATRIX, textureMatrix);
    // GL returns the matrix column by column: element 0 scales u, and element 13 (column 3, row 1)
    // shifts v.
    EXPECT_DOUBLE_EQ(4.0, textureMatrix[0]);
    EXPECT_DOUBLE_EQ(0.25, textureMatrix[13]);

    material.unapply();
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glGetDoublev(GL_TEXTURE_MATRIX, textureMatrix);
    // Back to the identity, or the next textured draw on this unit would inherit the fourfold
    // repeat and the shift.
    EXPECT_DOUBLE_EQ(1.0, textureMatrix[0]);
    EXPECT_DOUBLE_EQ(0.0, textureMatrix[13]);
    // The active unit is context state that outlasts the test.
    glActiveTexture(GL_TEXTURE0);
}

// The five nodes share one box and differ only in material, so the pass each lands in shows how
// its material was read: one translucent, one alpha tested and three opaque.
TEST(ModelMaterials, MaterialElementsAreReadIntoTheirPassesAndBadOnesSkipped)
{
    ASSERT_TRUE(ensureGLContext());
    testsupport::TempDir dir;
    const std::string path = dir.file("materials.xml");
    // Material 4 has no map channel and 5 no texture: both are skipped, so their nodes draw
    // without a material, in the opaque pass.
    testsupport::writeFile(path, R"(<model>
  <geometry><gobj id="1"><box/></gobj></geometry>
  <materials>
    <material id="1"><name>glass</name>
      <color_texture file_name="tex_crate.png" explicit_map_channel="1"><transparency>translucent</transparency></color_texture></material>
    <material id="2"><name>leaves</name>
      <color_texture file_name="tex_crate.png" explicit_map_channel="1"><transparency>masked</transparency>
        <coordinates><u_repeat type="mirror">2.5</u_repeat><v_offset>0.5cm</v_offset></coordinates></color_texture></material>
    <material id="3"><color_texture file_name="tex_crate.png" explicit_map_channel="1"><transparency>fuzzy</transparency></color_texture></material>
    <material id="4"><color_texture file_name="tex_crate.png"/></material>
    <material id="5"><name>bare</name></material>
  </materials>
  <hierarchy><node gobj="1" material="1"><name>glass</name><children>
    <node gobj="1" material="2"><name>leaves</name></node>
    <node gobj="1" material="3"><name>plain</name></node>
    <node gobj="1" material="4"><name>no_channel</name></node>
    <node gobj="1" material="5"><name>no_texture</name></node>
  </children></node></hierarchy>
</model>)");
    ModelLoader loader;
    const std::unique_ptr<Model> model(loader.loadModel(path));
    ASSERT_TRUE(model);

    CountedPtr<RenderQueue> queue(new RenderQueue());
    QueueInserter inserter(queue);
    QueueInserter::queueModel(GLQuaternion(), model.get(), inserter, GLVector3<double>());
    // These are plain, whose unknown transparency "fuzzy" counts as opaque, and the two nodes left
    // without a material.
    EXPECT_EQ(3u, queue->getOpaque().size());
    ASSERT_EQ(1u, queue->getAlphaTested().size());
    ASSERT_EQ(1u, queue->getTranslucent().size());
    EXPECT_EQ("glass", queue->getTranslucent()[0].material->getName());

    const auto* const leaves = dynamic_cast<const hna::ColorTextureMaterial*>(queue->getAlphaTested()[0].material);
    ASSERT_NE(nullptr, leaves);
    EXPECT_EQ("leaves", leaves->getName());
    EXPECT_EQ(hna::TextureAxis::kMirror, leaves->getCoordinates().u.wrap);
    EXPECT_DOUBLE_EQ(2.5, leaves->getCoordinates().u.repeat);
    // The unit is dropped and 0.5cm is read as 0.5. The file gives no v_repeat, so the repeat
    // checked next stays at 1.
    EXPECT_DOUBLE_EQ(0.5, leaves->getCoordinates().v.offset);
    EXPECT_DOUBLE_EQ(1.0, leaves->getCoordinates().v.repeat);
    // Nodes are queued in the order of the file: plain is entry 0, no_channel 1 and no_texture 2.
    EXPECT_EQ(nullptr, queue->getOpaque()[1].material);
    EXPECT_EQ(nullptr, queue->getOpaque()[2].material);
}
