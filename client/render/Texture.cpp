/*
 * Turns the images of a SurfaceFactory into OpenGL textures and draws them as flat quads in
 * immediate mode. A cached texture comes from the manager, which uploads only when the name is not
 * found; loadPicture uses the same upload but hands the GL texture to a Picture, which
 * releasePicture must delete. Either way s and t travel from the upload to the draw functions, so
 * that the padding of a texture stays out of the quad. All of it, the destructors included, needs
 * a current OpenGL context.
 */
#include "client/render/Texture.h"

#include "client/app/VideoScreen.h"
#include "foundation/DataFiles.h"
#include "foundation/Log.h"

#include <GL/glew.h>
#include <GL/glu.h>
#include <SDL_image.h>

Texture::~Texture()
{
    // Id 0 means there is nothing to delete: no upload took place, or loadPicture passed the GL
    // texture on to a Picture.
    if (id != 0)
        glDeleteTextures(1, &id);
    id = 0;
}

TextureManager::TextureManager()
{
    // GLEW must be initialised by now, since its extension flags read as absent before that. Both
    // answers are passed to SurfaceFactory for the conversions that follow.
    mNonPowerOfTwo = GLEW_ARB_texture_non_power_of_two != 0;
    SurfaceFactory::setNonPowerOfTwoAllowed(mNonPowerOfTwo);
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    SurfaceFactory::setMaxTextureSize(maxSize);
}

TextureManager::~TextureManager()
{
    releaseAll();
}

TextureRef TextureManager::getTextureByFile(const std::string& fileName, GLint internalFormat, int level)
{
    SurfDefault factory(fileName);
    return getTexture(factory, internalFormat, level);
}

TextureRef TextureManager::getTexture(SurfaceFactory& factory, GLint internalFormat, int level)
{
    // The name alone is the key: a later request under the same name gets the cached texture, even
    // when it asks for another internalFormat or level.
    const std::string key = factory.getName();
    if (ManagedItem* const item = findItem(key))
        return TextureRef(item);
    Texture* const texture = new Texture();
    uploadTexture(*texture, internalFormat, level, &factory);
    // Registered even without an image, so that a missing file is not tried again and again.
    return TextureRef(registerItem(key, texture));
}

void TextureManager::releaseAll()
{
    releaseAllItems();
}

void checkTextureBinding()
{
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        gLog.error() << "Texture binding error: " << reinterpret_cast<const char*>(gluErrorString(error)) << std::endl;
}

void bindTexture(GLuint id)
{
    // Without this, an error left behind by an earlier call would be logged as a binding error.
    glGetError();
    glBindTexture(GL_TEXTURE_2D, id);
    checkTextureBinding();
}

namespace {

void setFilters(GLint minFilter, GLint magFilter)
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
}

} // namespace

void uploadTexture(Texture& texture, GLint internalFormat, int level, SurfaceFactory* factory)
{
    // A fresh texture gets past this test because glIsTexture is false for 0.
    if (!factory || glIsTexture(texture.id))
        return;
    const ConvertedSurface converted = factory->convert();
    SDL_Surface* const surface = converted.surface;
    if (!surface)
        return;
    // An image 300 pixels wide in a surface padded to 512 gives s = 300 / 512, about 0.59.
    texture.s = textureFraction(converted.width, surface->w);
    texture.t = textureFraction(converted.height, surface->h);

    glGenTextures(1, &texture.id);
    bindTexture(texture.id);

    // The unpack settings are global client state, so they are saved here and restored on both
    // ways out. Row length and alignment must describe the surface's pitch, or the rows would be
    // read skewed: with 5 pixels of 3 bytes and a pitch of 16, alignment 4 rounds 15 up to 16.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment(surface->pitch));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, surface->w);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, 0);
    glPixelStorei(GL_UNPACK_LSB_FIRST, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    SDL_LockSurface(surface);

    // A single level needs a filter without mip-maps; GL's default minifying filter expects them
    // and would leave the texture incomplete.
    GLint minFilter = GL_NEAREST;
    if (level == -1) {
        if (GLEW_VERSION_1_4 || GLEW_SGIS_generate_mipmap) {
            // Must be set before the image is sent, because it is the upload of level 0 that
            // triggers the generation.
            glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
            glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, surface->w, surface->h, 0, converted.format,
                         converted.type, surface->pixels);
        } else {
            gluBuild2DMipmaps(GL_TEXTURE_2D, internalFormat, surface->w, surface->h, converted.format, converted.type,
                              surface->pixels);
        }
        minFilter = GL_LINEAR_MIPMAP_NEAREST;
    } else if (level >= 0) {
        glTexImage2D(GL_TEXTURE_2D, level, internalFormat, surface->w, surface->h, 0, converted.format,
                     converted.type, surface->pixels);
    } else {
        // This exit skips the common clean-up below and so has to unlock, free and restore by
        // itself.
        SDL_UnlockSurface(surface);
        SDL_FreeSurface(surface);
        gLog.error() << "Uploading texture: Unknown mipmap level '" << level << "'!" << std::endl;
        glPopClientAttrib();
        return;
    }
    SDL_UnlockSurface(surface);
    SDL_FreeSurface(surface);
    glPopClientAttrib();
    setFilters(minFilter, GL_LINEAR);
}

void loadPicture(Picture& picture, const std::string& fileName)
{
    SDL_Surface* const image = IMG_Load(locateFile(fileName).c_str());
    if (!image) {
        gLog.error() << "Unable to load file " << fileName << std::endl;
        dieWithError("File locating failed");
    }
    // The size of the image itself, not of the padded texture: drawPictureCentered makes its quad
    // this large.
    picture.width = image->w;
    picture.height = image->h;
    Texture texture;
    {
        // The block ends the factory before the image it was given is freed.
        SurfDefault factory(image);
        uploadTexture(texture, GL_RGBA, 0, &factory);
    }
    SDL_FreeSurface(image);
    picture.id = texture.id;
    picture.s = texture.s;
    picture.t = texture.t;
    // The picture's owner keeps the GL texture now.
    texture.id = 0;
    picture.loaded = true;
}

void releasePicture(Picture& picture)
{
    if (picture.id != 0)
        glDeleteTextures(1, &picture.id);
    // Resetting the id as well makes a second release harmless.
    picture = Picture();
}

void drawBox2D(int x, int y, int width, int height, float r, float g, float b, float a)
{
    if (gVideoScreen)
        gVideoScreen->set2DMode();
    // Blending is still enabled on return, unlike after the two functions below.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex3i(x, y, 0);
    glVertex3i(x + width, y, 0);
    glVertex3i(x + width, y + height, 0);
    glVertex3i(x, y + height, 0);
    glEnd();
}

void drawTextureRect(const TextureRef& texture, int x1, int y1, int x2, int y2)
{
    if (!texture)
        dieWithError("Requested texture is not valid!");
    // An item may have lost its texture through releaseAll; id 0 then binds GL's default texture.
    const Texture* const payload = texture->getPayload();
    const GLuint id = payload ? payload->id : 0;
    const float s = payload ? payload->s : 0.0f;
    const float t = payload ? payload->t : 0.0f;
    bindTexture(id);
    // GL_REPLACE keeps the current colour, such as one set by drawBox2D, from tinting the image.
    // GL_MODULATE is put back at the end.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glBegin(GL_QUADS);
    glTexCoord2f(s, 0.0f);
    glVertex2i(x2, y1);
    glTexCoord2f(s, t);
    glVertex2i(x2, y2);
    glTexCoord2f(0.0f, t);
    glVertex2i(x1, y2);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2i(x1, y1);
    glEnd();
    glDisable(GL_BLEND);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
}

void drawPictureCentered(const Picture& picture, int x, int y)
{
    bindTexture(picture.id);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Integer division puts the odd pixel on the far side: a width of 5 covers x - 2 to x + 3.
    const int x0 = x - picture.width / 2;
    const int y0 = y - picture.height / 2;
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2i(x0, y0);
    glTexCoord2f(picture.s, 0.0f);
    glVertex2i(x0 + picture.width, y0);
    glTexCoord2f(picture.s, picture.t);
    glVertex2i(x0 + picture.width, y0 + picture.height);
    glTexCoord2f(0.0f, picture.t);
    glVertex2i(x0, y0 + picture.height);
    glEnd();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}
