#pragma once

#include "foundation/GLVector3.h"
#include "model/EntityCreationParams.h"

#include <list>
#include <memory>
#include <string>
#include <unordered_map>

class LandscapeEntity;
class TerrainBase;
struct MapParams;

// The static part of the world: the map's boundaries, its terrain and its static objects.
class Landscape {
public:
    // Id -1 asks for an automatic id; automatic ids run -2, -3, ... so that -1 never names one.
    static constexpr int kAutomaticId = -1;

    explicit Landscape(const MapParams& map);
    ~Landscape();
    Landscape(const Landscape&) = delete;
    Landscape& operator=(const Landscape&) = delete;

    LandscapeEntity* createEntity(int id, const LandEntityCreationParams& params);
    LandscapeEntity* createEntityByModel(const LandModelCreationParams& params);
    void addEntity(LandscapeEntity* entity);
    // Deletes every static object; the terrain stays.
    void clear();
    // Replaces the static objects by those of a map file. Objects without a height stand on
    // the terrain, so the terrain is loaded first.
    void loadStaticObjects(const std::string& path);

    // Server only.
    LandscapeEntity* findLandEntity(int id) const;

    TerrainBase* getTerrain() const { return mTerrain.get(); }
    // Each program puts its own terrain here; the landscape owns it.
    void setTerrain(std::unique_ptr<TerrainBase> terrain);
    const std::list<LandscapeEntity*>& getEntities() const { return mEntities; }
    const GLVector3<double>& getMinBounds() const { return mMinBounds; }
    const GLVector3<double>& getMaxBounds() const { return mMaxBounds; }

private:
    int chooseId(int wanted);
    // Initialises a made entity and adds it; false (the entity deleted) when its model fails.
    bool initAndAdd(LandscapeEntity* entity, int id, const GLVector3<double>& position,
                    const GLQuaternion& orientation);

    GLVector3<double> mMinBounds;
    GLVector3<double> mMaxBounds;
    std::unique_ptr<TerrainBase> mTerrain;
    std::list<LandscapeEntity*> mEntities;
    std::unordered_map<int, LandscapeEntity*> mIds;
    int mNextAutomaticId = kAutomaticId;
};
