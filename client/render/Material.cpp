/*
 * Gives model parts their OpenGL look: a base material that sets no state, and a textured one that
 * is switched on and off around drawing. The constructor takes the texture from the cache and sets
 * its wrap modes; apply then binds it, loads the texture matrix and records in the unit map which
 * mesh channel feeds the unit. unapply walks that same map, so it does nothing before the first
 * apply. Building and applying a textured material need a current OpenGL context.
 */
#include "client/render/Material.h"

#include "client/render/SurfaceFactory.h"

#include <GL/glew.h>

namespace hna {

namespace {

// The wrap of one axis, adding its mark to the texture key.
GLint axisWrap(int wrapType, std::string& key)
{
    if (wrapType == TextureAxis::kMirror) {
        // Without mirrored repeat the axis tiles, and the key gets no mark because the texture is
        // then a plainly tiled one.
        if (!GLEW_VERSION_1_4 && !GLEW_ARB_texture_mirrored_repeat)
            return GL_REPEAT;
        key += "_m";
        return GL_MIRRORED_REPEAT;
    }
    if (wrapType == TextureAxis::kNone) {
        key += "_c";
        return GL_CLAMP_TO_EDGE;
    }
    return GL_REPEAT;
}

// The default image conversion, cached under a key of our own.
class KeyedSurfDefault : public SurfDefault {
public:
    KeyedSurfDefault(const std::string& filePath, const std::string& key)
        : SurfDefault(filePath)
    {
        mKey = key;
    }
};

GLuint textureId(const TextureRef& texture)
{
    // Falls back to 0, OpenGL's default texture object, so callers need no null check.
    return texture && texture->getPayload() ? texture->getPayload()->id : 0;
}

void resetTextureMatrix()
{
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

} // namespace

Material::Material(const std::string& name)
    : mName(name)
{
}

void Material::accept(AttrVisitor& visitor)
{
    visitor.visitMaterial(this);
}

Material* Material::clone() const
{
    return new Material(*this);
}

bool Material::isShared() const
{
    return true;
}

void Material::apply()
{
}

void Material::unapply()
{
}

ColorTextureMaterial::ColorTextureMaterial(const std::string& filePath, const std::string& name, int mapChannel,
                                           const TextureCoordinates& coordinates)
    : Material(name)
    , mMapChannel(mapChannel)
    , mCoordinates(coordinates)
    , mTextureKey(filePath)
{
    const GLint wrapS = axisWrap(coordinates.u.wrap, mTextureKey);
    const GLint wrapT = axisWrap(coordinates.v.wrap, mTextureKey);

    KeyedSurfDefault factory(filePath, mTextureKey);
    mTexture = TextureManager::getInstance()->getTexture(factory, GL_RGBA, -1);
    // Wrap modes are stored in the texture object bound at the time, so the bind has to come
    // first.
    bindTexture(textureId(mTexture));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapS);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapT);
}

ColorTextureMaterial* ColorTextureMaterial::clone() const
{
    return new ColorTextureMaterial(*this);
}

void ColorTextureMaterial::apply()
{
    mUnitMap.clear();
    glColor3f(1.0f, 1.0f, 1.0f);
    glActiveTexture(GL_TEXTURE0 + kTextureUnit);
    bindTexture(textureId(mTexture));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    // OpenGL applies the last call first, so u becomes u * repeat + offset: with repeat 2 and
    // offset 0.25, 0.5 becomes 1.25.
    glTranslated(mCoordinates.u.offset, mCoordinates.v.offset, 0.0);
    glScaled(mCoordinates.u.repeat, mCoordinates.v.repeat, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_TEXTURE_2D);

    mUnitMap[mMapChannel] = kTextureUnit;
}

void ColorTextureMaterial::unapply()
{
    for (const auto& entry : mUnitMap) {
        glActiveTexture(GL_TEXTURE0 + entry.second);
        resetTextureMatrix();
        glDisable(GL_TEXTURE_2D);
    }
}

} // namespace hna

void MaterialObtainer::visitMaterial(hna::Material* material)
{
    // A later material replaces an earlier one, so the last one visited counts.
    mMaterial = material;
}
