/*
 * Turns an image file or an SDL surface into a 32-bit RGBA surface of texture size. Conversion
 * loads the image if needed, scales it down when it exceeds the size limit, then copies it pixel
 * by pixel into a larger or equal surface, with the virtual convertPixel deciding each colour. One
 * subclass first brings the image to RGBA as a whole; the other makes every pixel opaque and
 * afterwards writes in the alpha from a second image. The receiver of the result must free its
 * surface.
 */
#include "client/render/SurfaceFactory.h"

#include "foundation/Log.h"

#include <SDL_image.h>
#include <SDL_rotozoom.h>

#include <algorithm>

namespace {

// This setting and the size limit below are shared by all factories and read at each conversion,
// so they must be set before the first texture is made; surfaces already converted keep their
// size.
bool gNonPowerOfTwo = false;
// The driver's largest texture side; 0 until the OpenGL set-up asks.
int gMaxTextureSize = 0;

// Bytes R, G, B, A in memory.
constexpr Uint32 kRedMask = 0x000000FF;
constexpr Uint32 kGreenMask = 0x0000FF00;
constexpr Uint32 kBlueMask = 0x00FF0000;
constexpr Uint32 kAlphaMask = 0xFF000000;

SDL_Surface* createRGBASurface(int width, int height)
{
    return SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 32, kRedMask, kGreenMask, kBlueMask, kAlphaMask);
}

void writeRawPixel(SDL_Surface* surface, int x, int y, Uint32 pixel)
{
    // The pitch counts bytes and may exceed the width times the pixel size, so the row is found by
    // byte arithmetic before any cast to wider pixels.
    Uint8* const row = static_cast<Uint8*>(surface->pixels) + y * surface->pitch;
    switch (surface->format->BytesPerPixel) {
    case 1:
        row[x] = static_cast<Uint8>(pixel);
        break;
    case 2:
        reinterpret_cast<Uint16*>(row)[x] = static_cast<Uint16>(pixel);
        break;
    case 3:
        row[x * 3] = pixel & 0xFF;
        row[x * 3 + 1] = (pixel >> 8) & 0xFF;
        row[x * 3 + 2] = (pixel >> 16) & 0xFF;
        break;
    case 4:
        reinterpret_cast<Uint32*>(row)[x] = pixel;
        break;
    default:
        break;
    }
}

} // namespace

// The result is in the surface's own format and means nothing without it: for a paletted surface
// it is an index, which SDL_GetRGBA or SDL_GetRGB resolves. Coordinates are not checked, so
// callers must stay inside the surface.
Uint32 readRawPixel(const SDL_Surface* surface, int x, int y)
{
    const Uint8* const row = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch;
    switch (surface->format->BytesPerPixel) {
    case 1:
        return row[x];
    case 2:
        return reinterpret_cast<const Uint16*>(row)[x];
    case 3:
        return row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16);
    case 4:
        return reinterpret_cast<const Uint32*>(row)[x];
    default:
        return 0;
    }
}

float textureFraction(int imageSide, int textureSide)
{
    // Keeps the division below from dividing by zero. An image side of 300 in a texture side of
    // 512 gives 0.5859375.
    if (textureSide == 0)
        return 0.0f;
    if (imageSide == textureSide)
        return 1.0f;
    return static_cast<float>(imageSide) / static_cast<float>(textureSide);
}

int unpackAlignment(int pitch)
{
    // The largest alignment is tried first, since a pitch divisible by 8 also passes the later
    // tests. A pitch of 12 gives 4, and one of 6 gives 2.
    if (pitch % 8 == 0)
        return 8;
    if (pitch % 4 == 0)
        return 4;
    if (pitch % 2 == 0)
        return 2;
    return 1;
}

SurfaceFactory::SurfaceFactory(const std::string& fileName) : mFileName(fileName), mKey(fileName) {}

SurfaceFactory::SurfaceFactory(SDL_Surface* surface) : mSurface(surface) {}

SurfaceFactory::~SurfaceFactory()
{
    // Only load sets mOwned, so a surface passed to the constructor stays with its owner and must
    // outlive the conversions.
    if (mOwned && mSurface)
        SDL_FreeSurface(mSurface);
}

void SurfaceFactory::setNonPowerOfTwoAllowed(bool allowed)
{
    gNonPowerOfTwo = allowed;
}

bool SurfaceFactory::isNonPowerOfTwoAllowed()
{
    return gNonPowerOfTwo;
}

void SurfaceFactory::setMaxTextureSize(int size)
{
    gMaxTextureSize = size;
}

int SurfaceFactory::paddedSide(int side)
{
    // Doubling from 1 stops at the first power that holds the side: 300 gives 512, while 256 stays
    // 256.
    int padded = 1;
    while (padded < side)
        padded *= 2;
    return padded;
}

int SurfaceFactory::textureSide(int side)
{
    return gNonPowerOfTwo ? std::max(side, 1) : paddedSide(side);
}

int SurfaceFactory::maxTextureSize()
{
    return gMaxTextureSize;
}

bool SurfaceFactory::load()
{
    // Repeated conversions reuse the surface; after a failed load it is still null, so the next
    // call tries the file again.
    if (mSurface)
        return true;
    mSurface = IMG_Load(mFileName.c_str());
    if (!mSurface) {
        gLog.error() << "Surface loading: Can not load '" << mFileName << "' (" << SDL_GetError() << ")" << std::endl;
        return false;
    }
    mOwned = true;
    return true;
}

// A driver handed a texture larger than it can hold leaves it blank: such an image is
// scaled down to fit first.
SDL_Surface* SurfaceFactory::fitToMaxTextureSize(SDL_Surface* source)
{
    // Null means here that no scaling is needed, but below it also means that scaling failed;
    // convertSurface tells the two apart by checking the size again.
    if (gMaxTextureSize <= 0 || (source->w <= gMaxTextureSize && source->h <= gMaxTextureSize))
        return nullptr;
    // One factor for both sides keeps the image's proportions.
    const double zoom = std::min(static_cast<double>(gMaxTextureSize) / source->w,
                                 static_cast<double>(gMaxTextureSize) / source->h);
    // With a limit of 2048, an image of 4096x1024 has the factors 0.5 and 2; the smaller one gives
    // 2048x512. The library works out the final size itself, hence the check that follows.
    SDL_Surface* const scaled = zoomSurface(source, zoom, zoom, SMOOTHING_ON);
    if (scaled && (scaled->w > gMaxTextureSize || scaled->h > gMaxTextureSize)) {
        SDL_FreeSurface(scaled);
        return nullptr;
    }
    gLog.warning() << "Texture '" << mKey << "' of " << source->w << "x" << source->h << " scaled down to "
                   << (scaled ? scaled->w : 0) << "x" << (scaled ? scaled->h : 0) << std::endl;
    return scaled;
}

ConvertedSurface SurfaceFactory::convertSurface(SDL_Surface* original)
{
    ConvertedSurface result;
    if (!original)
        return result;
    SDL_Surface* const scaled = fitToMaxTextureSize(original);
    if (gMaxTextureSize > 0 && !scaled && (original->w > gMaxTextureSize || original->h > gMaxTextureSize)) {
        gLog.error() << "Implicit surface creation error: Can not convert SDL-surface!" << std::endl;
        return result;
    }
    SDL_Surface* const source = scaled ? scaled : original;
    // Padding comes after scaling. Under a power-of-two limit it cannot exceed that limit: a side
    // of 1500 with a limit of 2048 becomes 2048.
    const int width = textureSide(source->w);
    const int height = textureSide(source->h);
    SDL_Surface* const destination = createRGBASurface(width, height);
    if (!destination) {
        gLog.error() << "Implicit surface creation error: Can not convert SDL-surface!" << std::endl;
        if (scaled)
            SDL_FreeSurface(scaled);
        return result;
    }
    // The image may not fill the destination, so the padding is made transparent black.
    SDL_FillRect(destination, nullptr, 0);
    SDL_LockSurface(source);
    SDL_LockSurface(destination);
    if (!source->pixels || !destination->pixels)
        dieWithError("null texture pointers!");
    const int columns = std::min(source->w, width);
    const int rows = std::min(source->h, height);
    for (int r = 0; r < rows; ++r) {
        // The flip runs within the image's rows, not the texture's, so the padding stays at the
        // high rows. With 3 rows in a texture of 4, row 0 goes to 2, row 2 goes to 0, and row 3
        // stays empty.
        const int to = mNoFlip ? r : rows - 1 - r;
        for (int c = 0; c < columns; ++c)
            writeRawPixel(destination, c, to,
                          convertPixel(readRawPixel(source, c, r), source->format, destination->format));
    }
    SDL_UnlockSurface(destination);
    SDL_UnlockSurface(source);
    result.surface = destination;
    // The size after scaling but before padding, which textureFraction needs to find the used part
    // of the texture.
    result.width = source->w;
    result.height = source->h;
    if (scaled)
        SDL_FreeSurface(scaled);
    return result;
}

ConvertedSurface SurfaceFactory::convert()
{
    if (!load())
        return ConvertedSurface();
    return convertSurface(mSurface);
}

ConvertedSurface SurfDefault::convert()
{
    if (!load())
        return ConvertedSurface();
    SDL_PixelFormat format = {};
    format.BitsPerPixel = 32;
    format.BytesPerPixel = 4;
    format.Rmask = kRedMask;
    format.Gmask = kGreenMask;
    format.Bmask = kBlueMask;
    format.Amask = kAlphaMask;
    format.Rshift = 0;
    format.Gshift = 8;
    format.Bshift = 16;
    format.Ashift = 24;
    format.alpha = 255;
    SDL_Surface* const copy = SDL_ConvertSurface(mSurface, &format, SDL_SWSURFACE);
    // The original still works here, because convertPixel decodes each pixel through the format of
    // the surface it came from.
    if (!copy)
        return convertSurface(mSurface);
    ConvertedSurface result = convertSurface(copy);
    SDL_FreeSurface(copy);
    return result;
}

Uint32 SurfDefault::convertPixel(Uint32 pixel, const SDL_PixelFormat* source, const SDL_PixelFormat* destination)
{
    Uint8 r = 0;
    Uint8 g = 0;
    Uint8 b = 0;
    Uint8 a = 0;
    // For a format without an alpha channel SDL reports 255, so such images come out opaque.
    SDL_GetRGBA(pixel, const_cast<SDL_PixelFormat*>(source), &r, &g, &b, &a);
    return SDL_MapRGBA(const_cast<SDL_PixelFormat*>(destination), r, g, b, a);
}

SurfExternalAlpha::SurfExternalAlpha(const std::string& fileName, const std::string& alphaFileName)
    : SurfaceFactory(fileName)
{
    mAlphaSurface = IMG_Load(alphaFileName.c_str());
    if (!mAlphaSurface) {
        gLog.error() << "External alpha-channel surface loading: Can not load '" << alphaFileName << "' ("
                     << SDL_GetError() << ")" << std::endl;
        return;
    }
    mAlphaOwned = true;
    // Naming both files keeps one colour image with different alpha images apart in the texture
    // cache. If the alpha image fails to load, the key stays the plain file name.
    mKey = fileName + " ExtAlpha(" + alphaFileName + ")";
}

SurfExternalAlpha::~SurfExternalAlpha()
{
    if (mAlphaOwned && mAlphaSurface)
        SDL_FreeSurface(mAlphaSurface);
}

Uint32 SurfExternalAlpha::convertPixel(Uint32 pixel, const SDL_PixelFormat* source,
                                       const SDL_PixelFormat* destination)
{
    Uint8 r = 0;
    Uint8 g = 0;
    Uint8 b = 0;
    Uint8 a = 0;
    SDL_GetRGBA(pixel, const_cast<SDL_PixelFormat*>(source), &r, &g, &b, &a);
    return SDL_MapRGBA(const_cast<SDL_PixelFormat*>(destination), r, g, b, 255);
}

ConvertedSurface SurfExternalAlpha::convert()
{
    // The base conversion calls this class's convertPixel, so the image arrives opaque and stays
    // so when there is no alpha image.
    ConvertedSurface result = SurfaceFactory::convert();
    if (!result.surface)
        return result;
    if (!mAlphaSurface) {
        gLog.error() << "External alpha map not found." << std::endl;
        return result;
    }
    SDL_Surface* const target = result.surface;
    SDL_LockSurface(mAlphaSurface);
    SDL_LockSurface(target);
    if (!mAlphaSurface->pixels || !target->pixels)
        dieWithError("null texture pointers!");
    const int columns = std::min(mAlphaSurface->w, target->w);
    const int rows = std::min(mAlphaSurface->h, target->h);
    for (int r = 0; r < rows; ++r) {
        // The alpha image is flipped as the colour image was.
        const int from = mNoFlip ? r : rows - 1 - r;
        for (int c = 0; c < columns; ++c) {
            Uint8 alpha = 0;
            Uint8 unused1 = 0;
            Uint8 unused2 = 0;
            // The first output receives red, which becomes the alpha; the other two are discarded.
            // In a grey image all three are equal.
            SDL_GetRGB(readRawPixel(mAlphaSurface, c, from), mAlphaSurface->format, &alpha, &unused1, &unused2);
            Uint8 red = 0;
            Uint8 green = 0;
            Uint8 blue = 0;
            SDL_GetRGB(readRawPixel(target, c, r), target->format, &red, &green, &blue);
            // Only the alpha changes: a red value of 128 turns a target pixel (r, g, b, 255) into
            // (r, g, b, 128).
            writeRawPixel(target, c, r, SDL_MapRGBA(target->format, red, green, blue, alpha));
        }
    }
    SDL_UnlockSurface(target);
    SDL_UnlockSurface(mAlphaSurface);
    return result;
}
