#pragma once

#include "client/render/SurfaceFactory.h"
#include "foundation/RefCounterPtr.h"
#include "foundation/Singleton.h"
#include "foundation/UniversalManager.h"

#include <GL/glew.h>

#include <string>

// A GL texture and the fraction of its (padded) size the image fills: textures are drawn
// with coordinates 0..s and 0..t.
struct Texture {
    GLuint id = 0; // 0: no GL texture
    float s = 0.0f;
    float t = 0.0f;

    Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    // Deletes the GL texture.
    ~Texture();
};

// The cache of textures by the name their factory gives. Made on first use, which must
// come after the OpenGL set-up: it asks the driver about texture sizes.
class TextureManager : public UniversalManager<Texture, TextureManager>,
                       public SingletonQTV::Singleton<TextureManager> {
public:
    TextureManager();
    ~TextureManager() override;

    // The texture of the factory's key; made and uploaded when missing. level -1 makes mip-maps.
    ItemPtr getTexture(SurfaceFactory& factory, GLint internalFormat, int level);
    // The texture of an image file, the name used as given (callers locate it first).
    ItemPtr getTextureByFile(const std::string& fileName, GLint internalFormat, int level);
    // Drops every texture; holders keep items without a texture.
    void releaseAll();

    bool isNonPowerOfTwoAllowed() const { return mNonPowerOfTwo; }

private:
    bool mNonPowerOfTwo = false;
};

using TextureRef = TextureManager::ItemPtr;

// A 2D image kept by its owner (HUD, menus), outside the cache.
struct Picture {
    GLuint id = 0;
    float s = 0.0f;
    float t = 0.0f;
    int width = 0;
    int height = 0;
    bool loaded = false;
};

// Makes the texture's image with the factory (nothing when it already has one). Level -1
// builds mip-maps, 0 and above is that level; other levels leave it without an image.
void uploadTexture(Texture& texture, GLint internalFormat, int level, SurfaceFactory* factory);
// After a bind: logs the GL error, if any.
void checkTextureBinding();
// Clears the error flag, binds, and checks.
void bindTexture(GLuint id);

// Ends the program when the image cannot be loaded.
void loadPicture(Picture& picture, const std::string& fileName);
void releasePicture(Picture& picture);
void drawBox2D(int x, int y, int width, int height, float r, float g, float b, float a);
void drawTextureRect(const TextureRef& texture, int x1, int y1, int x2, int y2);
void drawPictureCentered(const Picture& picture, int x, int y);
