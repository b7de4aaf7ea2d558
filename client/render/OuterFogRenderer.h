#pragma once

class TerrainBase;

// Fades the land around the map into the fog colour: rings of quads one map size wide
// around the map square, stacked from below up to height 0, each mixing part of the fog
// colour into what lies under it. The caller sets the fog colour.
class OuterFogRenderer {
public:
    OuterFogRenderer(const TerrainBase* terrain, int ringCount, float ringStep);

    void render();

    // The blend constant of ring i (1-based): ring i lets i / (i + 1) of what lies below
    // through and adds 1 / (i + 1) of the fog colour.
    static float ringAlpha(int ring);

    const TerrainBase* getTerrain() const { return mTerrain; }

private:
    const TerrainBase* mTerrain;
    int mRingCount;
    float mRingStep;
};
