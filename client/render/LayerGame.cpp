#include "client/render/LayerGame.h"

#include "client/app/FrameProfile.h"

#include "client/render/Camera.h"
#include "client/render/SurfaceFactory.h"
#include "client/render/VisualTerrain.h"
#include "foundation/DataFiles.h"
#include "foundation/Log.h"
#include "model/CommonEntity.h"
#include "model/Game.h"
#include "model/Landscape.h"
#include "model/LandscapeEntity.h"
#include "model/ModelInstance.h"
#include "model/World.h"
#include "model/WorldEntity.h"

#include <GL/glew.h>

#include <algorithm>
#include <new>

namespace {

// A sky image uploaded as it is stored, top row first, and never repeated at its edges. It is
// always magnified on the screen; with the same filter for shrinking llvmpipe need not check
// per pixel which of the two applies.
TextureRef loadSkyFace(const std::string& fileName)
{
    SurfDefault factory(locateFile(fileName));
    factory.setNoFlip(true);
    TextureRef texture = TextureManager::getInstance()->getTexture(factory, GL_RGB, 0);
    bindTexture(texture && texture->getPayload() ? texture->getPayload()->id : 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    return texture;
}

// Turns texturing off on every unit and leaves unit 0 active: the terrain draws with several
// units, and neither the models (whose materials switch unit 1 only) nor the fog rings may be
// tinted by a texture it leaves on.
void disableTexturing()
{
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    for (GLint unit = units - 1; unit >= 0; --unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glDisable(GL_TEXTURE_2D);
    }
}

} // namespace

LayerGame::LayerGame(Game& game)
    : mGame(game)
{
}

LayerGame::~LayerGame()
{
    mMapName.clear();
    mQueueInserter.reset();
    mRenderQueue.reset();
    mOuterFog.reset();
    mSkybox.reset();
}

void LayerGame::refresh()
{
    mWorld = mGame.getWorld();
    mLandscape = mWorld ? mWorld->getLandscape() : nullptr;
    mTerrain = mLandscape ? dynamic_cast<VisualTerrain*>(mLandscape->getTerrain()) : nullptr;
    mCamera = cameraContext().getActiveCamera();
}

void LayerGame::prepare()
{
    refresh();
    if (mGame.getMapParams().name != mMapName) {
        dropSkybox();
        mOuterFog.reset();
        mMapName = mGame.getMapParams().name;
    }
    if (mCamera)
        mCamera->updateFrustum();
    if (mTerrain && mCamera) {
        const frameprofile::Scope measured(frameprofile::kTerrain);
        mTerrain->update(*mCamera);
    }
    const frameprofile::Scope measured(frameprofile::kModels);
    if (mWorld)
        queueWorldEntities(mWorld->getEntities());
    if (mLandscape)
        queueEntities(mLandscape->getEntities());
    getRenderQueue();
}

void LayerGame::draw()
{
    refresh();
    setupView();
    setUpLight();

    // The sky comes after everything solid: it lies behind all and so only fills the pixels
    // left, where drawn first it was textured all over the screen and then mostly covered
    // (pixel work is what a software renderer spends its time on). The picture is the same.
    setUpFog();
    if (mTerrain) {
        const frameprofile::Scope measured(frameprofile::kTerrain);
        mTerrain->render();
    }
    disableTexturing();
    const CountedPtr<RenderQueue> queue = getRenderQueue();
    {
        const frameprofile::Scope measured(frameprofile::kModels);
        glEnable(GL_LIGHTING);
        queue->drawSolid();
        glDisable(GL_LIGHTING);
    }
    const CountedPtr<SkyboxRenderer> skybox = getSkyboxRenderer();
    if (skybox) {
        const frameprofile::Scope measured(frameprofile::kSky);
        skybox->draw();
    }
    disableTexturing();
    {
        // Translucent parts show what lies behind them, the ground and the sky among it.
        const frameprofile::Scope measured(frameprofile::kModels);
        glEnable(GL_LIGHTING);
        queue->drawTranslucent();
        glDisable(GL_LIGHTING);
        queue->clear();
    }

    const CountedPtr<OuterFogRenderer> outerFog = getOuterFogRenderer();
    if (outerFog) {
        const frameprofile::Scope measured(frameprofile::kSky);
        disableTexturing();
        glColor3f(0.8f, 0.8f, 0.8f);
        outerFog->render();
    }
    glDisable(GL_FOG);
}

void LayerGame::setupView()
{
    if (mCamera)
        mCamera->apply();
}

void LayerGame::setUpLight()
{
    // Set while the view matrix is loaded: a directional light from the world's +x, +z.
    const GLfloat position[4] = {100.0f, 0.0f, 100.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glEnable(GL_LIGHT0);
}

void LayerGame::setUpFog()
{
    const GLfloat colour[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_EXP2);
    glFogfv(GL_FOG_COLOR, colour);
    glFogf(GL_FOG_DENSITY, kFogDensity);
    glHint(GL_FOG_HINT, GL_DONT_CARE);
    glFogf(GL_FOG_START, 150.0f);
    glFogf(GL_FOG_END, 1500.0f);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
}

CountedPtr<RenderQueue> LayerGame::getRenderQueue()
{
    if (!mRenderQueue) {
        mRenderQueue = CountedPtr<RenderQueue>(new RenderQueue());
        mQueueInserter.reset();
    }
    return mRenderQueue;
}

CountedPtr<QueueInserter> LayerGame::getQueueInserter()
{
    if (!mQueueInserter)
        mQueueInserter = CountedPtr<QueueInserter>(new QueueInserter(getRenderQueue()));
    return mQueueInserter;
}

CountedPtr<SkyboxRenderer> LayerGame::getSkyboxRenderer()
{
    if (mSkybox)
        return mSkybox;
    SkyboxRenderer* const skybox = new (std::nothrow) SkyboxRenderer();
    if (!skybox)
        dieWithError("Can't create skybox renderer instance!");
    mSkybox = CountedPtr<SkyboxRenderer>(skybox);

    const MapTerrainParams& terrain = mGame.getMapParams().terrain;
    const std::string* const names[SkyboxRenderer::kFaceCount] = {&terrain.skybox_left, &terrain.skybox_front,
                                                                  &terrain.skybox_right, &terrain.skybox_back,
                                                                  &terrain.skybox_top, &terrain.skybox_bottom};
    for (int slot = 0; slot < SkyboxRenderer::kFaceCount; ++slot)
        skybox->setFace(slot, loadSkyFace(*names[slot]));
    return mSkybox;
}

CountedPtr<OuterFogRenderer> LayerGame::getOuterFogRenderer()
{
    const TerrainBase* const terrain = mLandscape ? mLandscape->getTerrain() : nullptr;
    // A terrain replaced since (another map) must not be drawn from a freed one.
    if (mOuterFog && mOuterFog->getTerrain() != terrain)
        mOuterFog.reset();
    if (mOuterFog || !terrain)
        return mOuterFog;
    OuterFogRenderer* const fog =
        new (std::nothrow) OuterFogRenderer(terrain, kFogRingCount, kFogRingStep);
    if (!fog)
        dieWithError("Can't create OuterFogRenderer instance!");
    mOuterFog = CountedPtr<OuterFogRenderer>(fog);
    return mOuterFog;
}

void LayerGame::dropSkybox()
{
    mSkybox.reset();
}

bool LayerGame::getCameraFrustum(Frustum& frustum)
{
    refresh();
    if (!mCamera)
        return false;
    frustum = mCamera->getFrustum();
    return true;
}

bool LayerGame::isCulled(const CommonEntity* entity, const Frustum* frustum)
{
    if (!frustum)
        return false;
    ModelInstance* const model = entity->getModelInstance();
    if (!model)
        return true;
    GLVector3<double> centre;
    double radius = 0.0;
    model->getBoundingSphere(centre, radius);
    return frustum->testSphere(centre + entity->getPosition(), radius) == Frustum::kOutside;
}

void LayerGame::queueWorldEntities(const std::list<WorldEntity*>& entities)
{
    Frustum frustum;
    const Frustum* const test = getCameraFrustum(frustum) ? &frustum : nullptr;
    const GLVector3<double> eye = mCamera ? mCamera->getEye() : GLVector3<double>();
    const CountedPtr<RenderQueue> queue = getRenderQueue();
    const CountedPtr<QueueInserter> inserter = getQueueInserter();
    // Every tank in view is drawn: the client keeps no more tanks than a game holds players,
    // and a player must see every one of them. The bounds are for the rest.
    mInView.clear();
    for (WorldEntity* const entity : entities) {
        if (!entity || isCulled(entity, test))
            continue;
        if (entity->getTypeCode() == kEntityTank)
            queueEntity(entity, nullptr, *inserter);
        else
            mInView.emplace_back((entity->getPosition() - eye).lengthSquared(), entity);
    }
    const auto nearer = [](const std::pair<double, WorldEntity*>& a, const std::pair<double, WorldEntity*>& b) {
        return a.first < b.first;
    };
    std::sort(mInView.begin(), mInView.end(), nearer);
    const size_t limit = queue->size() + kMaxDrawnParts;
    const size_t count = std::min(mInView.size(), kMaxDrawnEntities);
    for (size_t index = 0; index < count && queue->size() < limit; ++index)
        queueEntity(mInView[index].second, nullptr, *inserter);
}

void LayerGame::queueEntity(CommonEntity* entity, const Frustum* frustum, QueueInserter& inserter)
{
    if (!entity || isCulled(entity, frustum))
        return;
    ModelInstance* const model = entity->getModelInstance();
    if (!model)
        return;
    // The animation controllers of the model run here, for visible entities only.
    model->updateControllerGroups();
    QueueInserter::queueModel(entity->getOrientation(), model, inserter, entity->getPosition());
}
