#pragma once

#include "client/render/Texture.h"
#include "model/Attribute.h"

#include <string>
#include <unordered_map>

namespace hna {

// How a material's texture lets the scene see through it.
enum TransparencyKind {
    kOpaque = 0,
    kMasked = 1,      // alpha-tested: texels below half alpha are holes
    kTranslucent = 2, // blended
};

// The look of a model part. Nodes share one material object rather than copying it.
class Material : public Attribute {
public:
    Material() = default;
    explicit Material(const std::string& name);

    void accept(AttrVisitor& visitor) override;
    Material* clone() const override;
    bool isShared() const override;
    // Sets the OpenGL state of the material; the base sets none.
    virtual void apply();
    // Undoes apply.
    virtual void unapply();

    const std::string& getName() const { return mName; }
    int getTransparencyKind() const { return mTransparencyKind; }
    void setTransparencyKind(int kind) { mTransparencyKind = kind; }
    // Texture-coordinate channel -> texture unit, filled by apply: while a display list is
    // compiled it tells which mesh channel feeds which unit.
    const std::unordered_map<int, int>& getUnitMap() const { return mUnitMap; }

protected:
    std::string mName;
    std::unordered_map<int, int> mUnitMap;
    int mTransparencyKind = kOpaque;
};

// How one texture axis repeats.
struct TextureAxis {
    enum Wrap { kTile = 0, kMirror = 1, kNone = 2 };
    int wrap = kTile;
    double repeat = 1.0;
    double offset = 0.0;
};

struct TextureCoordinates {
    TextureAxis u;
    TextureAxis v;
};

// One colour texture, always on texture unit 1 (unit 0 stays the caller's), fed by one
// texture-coordinate channel of the mesh.
class ColorTextureMaterial : public Material {
public:
    // A texture file used with different wrap modes gives different cached textures.
    ColorTextureMaterial(const std::string& filePath, const std::string& name, int mapChannel,
                         const TextureCoordinates& coordinates);

    ColorTextureMaterial* clone() const override;
    void apply() override;
    void unapply() override;

    const TextureRef& getTexture() const { return mTexture; }
    int getMapChannel() const { return mMapChannel; }
    const TextureCoordinates& getCoordinates() const { return mCoordinates; }
    // The texture cache's key: the path, "_m" per mirrored and "_c" per clamped axis.
    const std::string& getTextureKey() const { return mTextureKey; }

    static constexpr int kTextureUnit = 1;

private:
    ColorTextureMaterial(const ColorTextureMaterial& other) = default;

    TextureRef mTexture;
    int mMapChannel = 0;
    TextureCoordinates mCoordinates;
    std::string mTextureKey;
};

} // namespace hna

// Finds a node's material among its attributes; null when it has none.
class MaterialObtainer : public hna::AttrVisitor {
public:
    void visitMaterial(hna::Material* material) override;
    hna::Material* getMaterial() const { return mMaterial; }

private:
    hna::Material* mMaterial = nullptr;
};
