#pragma once

#include "model/TerrainBase.h"

#include "client/render/Texture.h"

#include <utility>
#include <vector>

class Camera;

// The client's drawable terrain: the heightmap with the textures that colour it. The scene
// calls update with the active camera and then render, once each per frame.
class VisualTerrain : public TerrainBase {
public:
    VisualTerrain();
    ~VisualTerrain() override;

    virtual void render() = 0;
    virtual void update(const Camera& camera) {}
    // Prepares drawing once the heightmap and the textures are in place.
    virtual void build() {}

    void setGlobalTexture(const TextureRef& texture) { mGlobalTexture = texture; }
    void setLightmap(const TextureRef& texture) { mLightmap = texture; }
    void setMixMaps(const std::vector<TextureRef>& textures) { mMixMaps = textures; }
    void setDetailTextures(const std::vector<TextureRef>& textures,
                           const std::vector<std::pair<double, double>>& tileSizes)
    {
        mDetailTextures = textures;
        mDetailTileSizes = tileSizes;
    }
    const TextureRef& getGlobalTexture() const { return mGlobalTexture; }
    const TextureRef& getLightmap() const { return mLightmap; }
    const std::vector<TextureRef>& getMixMaps() const { return mMixMaps; }
    const std::vector<TextureRef>& getDetailTextures() const { return mDetailTextures; }
    const std::vector<std::pair<double, double>>& getDetailTileSizes() const { return mDetailTileSizes; }

protected:
    TextureRef mGlobalTexture;
    TextureRef mLightmap;
    std::vector<TextureRef> mMixMaps;
    std::vector<TextureRef> mDetailTextures;
    // World size (x, y) over which one repetition of the matching detail texture is laid.
    std::vector<std::pair<double, double>> mDetailTileSizes;
};
