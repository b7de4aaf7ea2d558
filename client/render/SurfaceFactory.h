#pragma once

#include <GL/glew.h>
#include <SDL.h>

#include <string>

// A 32-bit RGBA surface made from an image, padded to the texture size.
struct ConvertedSurface {
    SDL_Surface* surface = nullptr; // owned by the receiver; null on failure
    int width = 0;                  // the source image's size in pixels
    int height = 0;
    GLenum format = GL_RGBA;
    GLenum type = GL_UNSIGNED_BYTE;
};

// Makes the surface a texture is uploaded from, and names it: the name is the key of the
// texture cache. Rows are stored bottom row first, as OpenGL expects, unless noFlip is set.
class SurfaceFactory {
public:
    // From an image file: both file name and key are the name.
    explicit SurfaceFactory(const std::string& fileName);
    // From a surface in memory (not owned); file name and key are empty.
    explicit SurfaceFactory(SDL_Surface* surface);
    virtual ~SurfaceFactory();
    SurfaceFactory(const SurfaceFactory&) = delete;
    SurfaceFactory& operator=(const SurfaceFactory&) = delete;

    virtual ConvertedSurface convert();
    virtual std::string getName() const { return mKey; }
    virtual Uint32 convertPixel(Uint32 pixel, const SDL_PixelFormat* source, const SDL_PixelFormat* destination) = 0;

    void setNoFlip(bool noFlip) { mNoFlip = noFlip; }
    bool getNoFlip() const { return mNoFlip; }

    // Whether textures may keep sizes that are not powers of two (the driver says so).
    static void setNonPowerOfTwoAllowed(bool allowed);
    static bool isNonPowerOfTwoAllowed();
    // The smallest power of two not below the side (1 for 0 and below).
    static int paddedSide(int side);
    // The texture side for an image side: padded unless other sizes are allowed.
    static int textureSide(int side);
    // The driver's largest texture side (0: unknown); larger images are scaled down to it.
    static void setMaxTextureSize(int size);
    static int maxTextureSize();

protected:
    // Loads the file when there is no surface yet; false when there is still none.
    bool load();
    // The padded RGBA copy of the source, pixel by pixel through convertPixel.
    ConvertedSurface convertSurface(SDL_Surface* source);
    // A scaled copy when the source exceeds the largest texture, else null.
    SDL_Surface* fitToMaxTextureSize(SDL_Surface* source);

    SDL_Surface* mSurface = nullptr;
    bool mOwned = false;
    bool mNoFlip = false;
    std::string mFileName;
    std::string mKey;
};

// Any image to RGBA.
class SurfDefault : public SurfaceFactory {
public:
    using SurfaceFactory::SurfaceFactory;
    ConvertedSurface convert() override;
    Uint32 convertPixel(Uint32 pixel, const SDL_PixelFormat* source, const SDL_PixelFormat* destination) override;
};

// A colour image whose alpha comes from the red channel of a second image.
class SurfExternalAlpha : public SurfaceFactory {
public:
    SurfExternalAlpha(const std::string& fileName, const std::string& alphaFileName);
    ~SurfExternalAlpha() override;

    ConvertedSurface convert() override;
    // Opaque: the alpha is merged in afterwards.
    Uint32 convertPixel(Uint32 pixel, const SDL_PixelFormat* source, const SDL_PixelFormat* destination) override;

private:
    SDL_Surface* mAlphaSurface = nullptr;
    bool mAlphaOwned = false;
};

// The pixel of a surface of 1 to 4 bytes per pixel (3 little-endian); 0 for other sizes.
Uint32 readRawPixel(const SDL_Surface* surface, int x, int y);
// The share of a texture side an image side fills: 1 when equal, 0 for an empty texture.
float textureFraction(int imageSide, int textureSide);
// The unpack alignment for rows of the pitch: 8, 4, 2 or 1.
int unpackAlignment(int pitch);
