/*
 * Reads and writes single pixels as raw values of the surface's pixel width, which SDL's format
 * calls convert to and from RGBA. Both directions share one bounds check and one address
 * calculation, and the check must come first because the address is computed without any test.
 */
#include "foundation/SurfaceHelpers.h"

namespace {

bool holdsPixel(const SDL_Surface* surface, int x, int y)
{
    return surface && surface->pixels && x >= 0 && y >= 0 && x < surface->w && y < surface->h;
}

Uint8* pixelAddress(const SDL_Surface* surface, int x, int y)
{
    // pitch is the byte length of a row including padding, so it can exceed w times the pixel
    // size: with 3-byte pixels and a pitch of 32, pixel (2, 1) starts at byte 38.
    return static_cast<Uint8*>(surface->pixels) + y * surface->pitch + x * surface->format->BytesPerPixel;
}

Uint32 readPixelValue(const SDL_Surface* surface, int x, int y)
{
    if (!holdsPixel(surface, x, y))
        return 0;
    const Uint8* address = pixelAddress(surface, x, y);
    switch (surface->format->BytesPerPixel) {
    case 1:
        return *address;
    case 2:
        return *reinterpret_cast<const Uint16*>(address);
    case 3:
        // Three-byte pixels are kept least significant byte first.
        return Uint32(address[0]) | Uint32(address[1]) << 8 | Uint32(address[2]) << 16;
    case 4:
        return *reinterpret_cast<const Uint32*>(address);
    default:
        return 0;
    }
}

} // namespace

void getPixel(const SDL_Surface* surface, int x, int y, Uint8& r, Uint8& g, Uint8& b, Uint8& a)
{
    SDL_GetRGBA(readPixelValue(surface, x, y), surface->format, &r, &g, &b, &a);
}

void putPixel(SDL_Surface* surface, int x, int y, Uint8 r, Uint8 g, Uint8 b, Uint8 a)
{
    if (!holdsPixel(surface, x, y))
        return;
    const Uint32 value = SDL_MapRGBA(surface->format, r, g, b, a);
    Uint8* address = pixelAddress(surface, x, y);
    switch (surface->format->BytesPerPixel) {
    case 1:
        *address = static_cast<Uint8>(value);
        break;
    case 2:
        *reinterpret_cast<Uint16*>(address) = static_cast<Uint16>(value);
        break;
    case 3:
        // Same byte order as readPixelValue, so 0x123456 is stored as 56 34 12.
        address[0] = static_cast<Uint8>(value);
        address[1] = static_cast<Uint8>(value >> 8);
        address[2] = static_cast<Uint8>(value >> 16);
        break;
    case 4:
        *reinterpret_cast<Uint32*>(address) = value;
        break;
    default:
        break;
    }
}
