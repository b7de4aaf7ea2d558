// The game scene layer: which entities it queues for the active camera, and what it keeps
// from frame to frame.

#include "client/GLContext.h"
#include "client/render/Camera.h"
#include "client/render/LayerGame.h"
#include "model/Game.h"
#include "model/Landscape.h"
#include "model/TerrainBase.h"
#include "model/ModelInstance.h"
#include "model/World.h"
#include "model/WorldEntity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

class EmptyGame : public Game {
public:
    void run() override {}
    MapParams& mapParams() { return mMapParams; }
};

// A movable thing of the world with a model and nothing else.
class ModelEntity : public WorldEntity {
public:
    ModelEntity(int id, const GLVector3<double>& position, int typeCode = kEntityProjectile)
        : WorldEntity(typeCode)
    {
        setId(id);
        setPosition(position);
        setModelName("tests/fixtures/models/cube.xml");
    }
    void packNewObject(NETGameState&) override {}
};

// Installs a camera at the origin looking along +x with a 90 degree view, near plane 1.
class FixedCamera : public CameraContext {
public:
    FixedCamera()
    {
        mCamera.setProjection(90.0, 1.0, 1.0, 1000.0);
        mCamera.setPose(GLVector3<double>(0, 0, 0), GLVector3<double>(10, 0, 0), GLVector3<double>(0, 0, 1));
        setCameraContext(this);
    }
    ~FixedCamera() override { setCameraContext(nullptr); }
    Camera* getActiveCamera() override { return &mCamera; }

private:
    Camera mCamera;
};

class SceneLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ensureGLContext());
        MapParams& map = mGame.mapParams();
        map.name = "Test Valley";
        map.terrain.skybox_left = "sky_day_left.png";
        // One image for two faces.
        map.terrain.skybox_right = "sky_day_left.png";
        map.terrain.skybox_front = "sky_day_front.png";
        map.terrain.skybox_back = "sky_day_back.png";
        map.terrain.skybox_top = "sky_day_top.png";
        map.terrain.skybox_bottom = "sky_day_bottom.png";
        mGame.newWorld();
        mGame.getWorld()->resetLandscape();
    }

    // Adds a cube whose bounding sphere's centre lies at x on the camera's axis.
    ModelEntity* addCube(int id, double x, int typeCode = kEntityProjectile)
    {
        ModelEntity* const entity = new ModelEntity(id, GLVector3<double>(x, 0, 0), typeCode);
        EXPECT_TRUE(entity->init());
        EXPECT_TRUE(mGame.getWorld()->addEntity(entity));
        return entity;
    }

    EmptyGame mGame;
    FixedCamera mCamera;
};

double cubeRadius()
{
    return std::sqrt(6.0);
}

} // namespace

TEST_F(SceneLayer, QueuesOnlyEntitiesWhoseSphereReachesIntoTheView)
{
    const double r = cubeRadius();
    addCube(1, 50.0);                  // ahead
    addCube(2, -50.0);                 // behind the eye
    addCube(3, 1.0 - 0.99 * r);        // touches the near plane from behind
    addCube(4, 1.0 - 1.01 * r);        // wholly behind the near plane
    addCube(5, 2000.0);                // beyond the far plane

    LayerGame layer(mGame);
    layer.prepare();
    EXPECT_EQ(2u, layer.getRenderQueue()->getOpaque().size());
}

TEST_F(SceneLayer, AFrameDrawsOnlyTheNearestEntitiesInViewUpToItsBound)
{
    // Far more cubes ahead than a frame draws, added farthest first, and one behind the eye.
    const int count = static_cast<int>(LayerGame::kMaxDrawnEntities) + 50;
    for (int index = 0; index < count; ++index)
        addCube(index + 1, 10.0 + count - index);
    addCube(count + 1, -20.0);

    LayerGame layer(mGame);
    layer.prepare();
    const std::vector<RenderItem>& queued = layer.getRenderQueue()->getOpaque();
    ASSERT_EQ(LayerGame::kMaxDrawnEntities, queued.size());
    // The cubes at 11 to 10 + the bound are drawn, those beyond are not.
    double nearest = 1e9;
    double farthest = 0.0;
    for (const RenderItem& item : queued) {
        nearest = std::min(nearest, item.matrix[12]);
        farthest = std::max(farthest, item.matrix[12]);
    }
    EXPECT_NEAR(11.0, nearest, 0.5);
    EXPECT_NEAR(10.0 + LayerGame::kMaxDrawnEntities, farthest, 0.5);
}

TEST_F(SceneLayer, EveryTankInViewIsDrawnBesidesTheBoundOfTheRest)
{
    // As many tanks as a game holds players, farther than a frame's worth of shots.
    const int shots = static_cast<int>(LayerGame::kMaxDrawnEntities) + 50;
    const int tanks = 128;
    for (int index = 0; index < shots; ++index)
        addCube(index + 1, 10.0 + index);
    std::vector<ModelEntity*> tankCubes;
    for (int index = 0; index < tanks; ++index)
        tankCubes.push_back(addCube(shots + index + 1, 500.0 + index, kEntityTank));

    LayerGame layer(mGame);
    layer.prepare();
    const std::vector<RenderItem>& queued = layer.getRenderQueue()->getOpaque();
    ASSERT_EQ(LayerGame::kMaxDrawnEntities + tanks, queued.size());
    const auto farOnes = std::count_if(queued.begin(), queued.end(),
                                       [](const RenderItem& item) { return item.matrix[12] >= 499.5; });
    EXPECT_EQ(tanks, farOnes);
    // They are cubes only: the world's clean-up would take them for tanks.
    for (ModelEntity* const cube : tankCubes)
        mGame.getWorld()->removeEntity(cube);
}

TEST_F(SceneLayer, AnEntityWithoutAModelIsNeverQueued)
{
    ModelEntity* const entity = new ModelEntity(1, GLVector3<double>(50, 0, 0));
    ASSERT_TRUE(mGame.getWorld()->addEntity(entity));
    Frustum frustum;
    EXPECT_TRUE(LayerGame::isCulled(entity, &frustum));
    EXPECT_FALSE(LayerGame::isCulled(entity, nullptr));

    LayerGame layer(mGame);
    layer.prepare();
    EXPECT_TRUE(layer.getRenderQueue()->isEmpty());
}

TEST_F(SceneLayer, TheQueueIsEmptyAfterEveryDrawAndTheSkyIsRebuiltOnlyForAnotherMap)
{
    addCube(1, 50.0);
    LayerGame layer(mGame);

    layer.prepare();
    EXPECT_FALSE(layer.getRenderQueue()->isEmpty());
    layer.draw();
    EXPECT_TRUE(layer.getRenderQueue()->isEmpty());
    // Held, so that a new sky cannot take the old one's address.
    const CountedPtr<SkyboxRenderer> firstSky = layer.getSkyboxRenderer();

    layer.prepare();
    layer.draw();
    EXPECT_EQ(firstSky.get(), layer.getSkyboxRenderer().get());
    EXPECT_TRUE(layer.getRenderQueue()->isEmpty());

    mGame.mapParams().name = "Other Valley";
    layer.prepare();
    layer.draw();
    EXPECT_NE(nullptr, layer.getSkyboxRenderer().get());
    EXPECT_NE(firstSky.get(), layer.getSkyboxRenderer().get());
}

TEST_F(SceneLayer, TheSkyHasTheMapsImagesInItsFaceSlotsAndLoadsAReusedImageOnce)
{
    LayerGame layer(mGame);
    layer.prepare();
    const CountedPtr<SkyboxRenderer> sky = layer.getSkyboxRenderer();
    const struct {
        int slot;
        const char* image;
    } faces[] = {
        {SkyboxRenderer::kLeft, "sky_day_left.png"}, {SkyboxRenderer::kFront, "sky_day_front.png"},
        {SkyboxRenderer::kRight, "sky_day_left.png"}, {SkyboxRenderer::kBack, "sky_day_back.png"},
        {SkyboxRenderer::kTop, "sky_day_top.png"}, {SkyboxRenderer::kBottom, "sky_day_bottom.png"},
    };
    for (const auto& face : faces) {
        ASSERT_TRUE(sky->getFace(face.slot)) << face.image;
        const std::string name = sky->getFace(face.slot)->getName();
        EXPECT_EQ(name.size() - std::string(face.image).size(), name.rfind(face.image)) << name;
    }
    EXPECT_EQ(sky->getFace(SkyboxRenderer::kLeft).get(), sky->getFace(SkyboxRenderer::kRight).get());
}

TEST_F(SceneLayer, TheFogAroundTheMapFollowsTheTerrainThatReplacesAnother)
{
    Landscape* const landscape = mGame.getWorld()->getLandscape();
    landscape->setTerrain(std::unique_ptr<TerrainBase>(new TerrainBase()));
    LayerGame layer(mGame);
    layer.prepare();
    ASSERT_TRUE(layer.getOuterFogRenderer());
    EXPECT_EQ(landscape->getTerrain(), layer.getOuterFogRenderer()->getTerrain());

    // Made before the old one goes, so that the two cannot share an address.
    std::unique_ptr<TerrainBase> next(new TerrainBase());
    const TerrainBase* const nextTerrain = next.get();
    mGame.getWorld()->resetLandscape();
    mGame.getWorld()->getLandscape()->setTerrain(std::move(next));
    layer.prepare();
    ASSERT_TRUE(layer.getOuterFogRenderer());
    EXPECT_EQ(nextTerrain, layer.getOuterFogRenderer()->getTerrain());
}
