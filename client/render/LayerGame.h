#pragma once

#include "client/render/Frustum.h"
#include "client/render/Layer.h"
#include "client/render/OuterFogRenderer.h"
#include "client/render/RenderQueue.h"
#include "client/render/SkyBox.h"
#include "foundation/CountedPtr.h"

#include <list>
#include <string>
#include <utility>
#include <vector>

class Camera;
class CommonEntity;
class Game;
class Landscape;
class VisualTerrain;
class World;
class WorldEntity;

// The layer of the 3D world. prepare culls the entities of the world and of the map against
// the active camera's view and queues the parts of every visible model; draw shows, in this
// order: camera, light, sky box, fog, terrain, the queued models, the fog around the map.
// One layer lives for one run of the game frame.
class LayerGame : public Layer {
public:
    // Exponential fog of the scene; the fog around the map is lighter.
    static constexpr float kFogDensity = 0.0009f;
    // Entities of the world other than tanks, and parts of their models, drawn in one frame
    // (a box has about 20 parts, a shot a few), the nearest first; every tank in view is drawn
    // besides. Each part is a draw, and a software renderer keeps the memory of its heaviest
    // frame until the window closes: a server that piles thousands of boxes or shots in view
    // must not make it take hundreds of megabytes and a second a frame. An honest game has far
    // fewer in view.
    static constexpr size_t kMaxDrawnEntities = 128;
    static constexpr size_t kMaxDrawnParts = 3072;
    static constexpr int kFogRingCount = 20;
    static constexpr float kFogRingStep = 5.0f;

    explicit LayerGame(Game& game);
    ~LayerGame() override;
    LayerGame(const LayerGame&) = delete;
    LayerGame& operator=(const LayerGame&) = delete;

    void prepare() override;
    void draw() override;
    // Loads the active camera's projection and view.
    void setupView() override;

    // Each is made when missing. A new queue also drops the inserter bound to the old one.
    CountedPtr<RenderQueue> getRenderQueue();
    CountedPtr<QueueInserter> getQueueInserter();
    // Made from the map's six sky images.
    CountedPtr<SkyboxRenderer> getSkyboxRenderer();
    // Empty while the landscape has no terrain.
    CountedPtr<OuterFogRenderer> getOuterFogRenderer();
    void dropSkybox();

    // The active camera's frustum; false without a camera.
    bool getCameraFrustum(Frustum& frustum);
    // Culled when the entity has no model or its bounding sphere lies wholly outside; never
    // culled without a frustum.
    static bool isCulled(const CommonEntity* entity, const Frustum* frustum);
    template <typename Entity>
    void queueEntities(const std::list<Entity*>& entities);

    Camera* getCamera() const { return mCamera; }
    VisualTerrain* getTerrain() const { return mTerrain; }

private:
    // World, landscape, terrain and camera as the game has them now.
    void refresh();
    void queueEntity(CommonEntity* entity, const Frustum* frustum, QueueInserter& inserter);
    // The world's tanks in view, then its other entities in view, the nearest first, until
    // kMaxDrawnEntities or kMaxDrawnParts of them are queued.
    void queueWorldEntities(const std::list<WorldEntity*>& entities);
    void setUpLight();
    void setUpFog();

    Game& mGame;
    World* mWorld = nullptr;
    Landscape* mLandscape = nullptr;
    VisualTerrain* mTerrain = nullptr; // the terrain slot; the landscape owns the terrain
    Camera* mCamera = nullptr;
    CountedPtr<SkyboxRenderer> mSkybox;
    CountedPtr<OuterFogRenderer> mOuterFog;
    CountedPtr<RenderQueue> mRenderQueue;
    CountedPtr<QueueInserter> mQueueInserter;
    std::string mMapName; // the map the sky box was made for
    // The entities in view by their squared distance from the eye; kept between frames.
    std::vector<std::pair<double, WorldEntity*>> mInView;
};

template <typename Entity>
void LayerGame::queueEntities(const std::list<Entity*>& entities)
{
    Frustum frustum;
    const bool haveFrustum = getCameraFrustum(frustum);
    const CountedPtr<QueueInserter> inserter = getQueueInserter();
    for (Entity* const entity : entities)
        queueEntity(entity, haveFrustum ? &frustum : nullptr, *inserter);
}
