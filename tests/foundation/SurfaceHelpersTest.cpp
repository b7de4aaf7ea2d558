/*
 * Checks the reading and writing of single pixels on SDL surfaces in memory. Colours make a round
 * trip through each supported pixel size, raw bytes are inspected where their order matters, and
 * bad coordinates or an unknown pixel size must read as zero and leave the memory alone. Surfaces
 * are held by an owning pointer, so a failed assertion that leaves a test early does not leak
 * them.
 */
#include "foundation/SurfaceHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A surface has to go back through SDL_FreeSurface; the default delete would be wrong for memory
// that SDL allocated.
struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

struct Colour {
    Uint8 r, g, b, a;
};

Colour readPixel(SDL_Surface* surface, int x, int y)
{
    // Starts from non-zero values, so a getPixel that writes nothing fails the tests that expect
    // zero.
    Colour colour{1, 2, 3, 4};
    getPixel(surface, x, y, colour.r, colour.g, colour.b, colour.a);
    return colour;
}

// Palette entry i is the grey of brightness i, so the index stored in a pixel equals its colour
// and can be checked as a raw byte.
Surface greyPalettedSurface()
{
    Surface surface(SDL_CreateRGBSurface(SDL_SWSURFACE, 5, 3, 8, 0, 0, 0, 0));
    SDL_Color grey[256];
    for (int i = 0; i < 256; ++i)
        grey[i] = SDL_Color{Uint8(i), Uint8(i), Uint8(i), 0};
    SDL_SetColors(surface.get(), grey, 0, 256);
    return surface;
}

TEST(SurfaceHelpers, WrittenColourReadsBackAtEveryPixelSize)
{
    struct Case {
        const char* name;
        int depth;
        Uint32 rMask, gMask, bMask, aMask;
        Colour written;
        Colour expected;
    };
    // In the 16-bit row, red 17 loses its low three bits and becomes 16, green 42 loses two and
    // becomes 40, and blue 27 loses three and becomes 24. The lost bits come back as zeros.
    const Case cases[] = {
        // A format without alpha reads as opaque.
        {"24-bit", 24, 0xff0000, 0x00ff00, 0x0000ff, 0, {12, 200, 77, 9}, {12, 200, 77, 255}},
        {"32-bit with alpha", 32, 0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000, {12, 200, 77, 9}, {12, 200, 77, 9}},
        // 5-6-5 keeps the high bits of each component.
        {"16-bit", 16, 0xf800, 0x07e0, 0x001f, 0, {17, 42, 27, 255}, {16, 40, 24, 255}},
    };
    for (const Case& c : cases) {
        Surface surface(SDL_CreateRGBSurface(SDL_SWSURFACE, 5, 3, c.depth, c.rMask, c.gMask, c.bMask, c.aMask));
        ASSERT_TRUE(surface) << c.name;
        // The last pixel of a 5 by 3 surface. Rows can be padded, so an offset computed from the
        // width instead of the pitch would land elsewhere.
        putPixel(surface.get(), 4, 2, c.written.r, c.written.g, c.written.b, c.written.a);
        const Colour read = readPixel(surface.get(), 4, 2);
        EXPECT_EQ(c.expected.r, read.r) << c.name;
        EXPECT_EQ(c.expected.g, read.g) << c.name;
        EXPECT_EQ(c.expected.b, read.b) << c.name;
        EXPECT_EQ(c.expected.a, read.a) << c.name;
        // Its neighbours stay untouched.
        EXPECT_EQ(0, readPixel(surface.get(), 3, 2).g) << c.name;
        // Green is enough to show a stray write, since it is non-zero in every case and a new
        // surface starts out zeroed.
        EXPECT_EQ(0, readPixel(surface.get(), 4, 1).g) << c.name;
    }

    Surface paletted = greyPalettedSurface();
    putPixel(paletted.get(), 4, 2, 100, 100, 100, 255);
    EXPECT_EQ(100, static_cast<Uint8*>(paletted->pixels)[2 * paletted->pitch + 4]);
    EXPECT_EQ(100, readPixel(paletted.get(), 4, 2).g);
}

TEST(SurfaceHelpers, ThreeBytePixelsAreLeastSignificantByteFirst)
{
    Surface surface(SDL_CreateRGBSurface(SDL_SWSURFACE, 2, 1, 24, 0xff0000, 0x00ff00, 0x0000ff, 0));
    putPixel(surface.get(), 1, 0, 0x11, 0x22, 0x33, 255);
    // Pixel 1 starts at byte 3. Blue has the lowest mask, so 0x33 comes first.
    const Uint8* bytes = static_cast<Uint8*>(surface->pixels) + 3;
    EXPECT_EQ(0x33, bytes[0]);
    EXPECT_EQ(0x22, bytes[1]);
    EXPECT_EQ(0x11, bytes[2]);
}

TEST(SurfaceHelpers, UnsupportedPixelSizeOrPlaceReadsZeroAndIsNeverWritten)
{
    Surface surface(SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 32, 0xff, 0xff00, 0xff0000, 0xff000000));
    // Fills the padding as well, so the final comparison also notices writes between the rows.
    std::memset(surface->pixels, 0x5a, surface->pitch * surface->h);
    const std::vector<Uint8> before(static_cast<Uint8*>(surface->pixels),
                                    static_cast<Uint8*>(surface->pixels) + surface->pitch * surface->h);

    // Outside the surface.
    for (const auto& place : {std::make_pair(-1, 0), std::make_pair(0, -1), std::make_pair(4, 0),
                              std::make_pair(0, 4)}) {
        // Each place lies one step beyond one edge of the 4 by 4 surface: left, top, right,
        // bottom.
        putPixel(surface.get(), place.first, place.second, 1, 2, 3, 4);
        const Colour read = readPixel(surface.get(), place.first, place.second);
        EXPECT_EQ(0, read.r);
        EXPECT_EQ(0, read.a);
    }

    // A pixel size the helpers do not know.
    const Uint8 realSize = surface->format->BytesPerPixel;
    // Falsified only for these two calls and put back before the checks, so SDL frees a surface
    // with its true format.
    surface->format->BytesPerPixel = 5;
    putPixel(surface.get(), 0, 0, 1, 2, 3, 4);
    const Colour read = readPixel(surface.get(), 0, 0);
    surface->format->BytesPerPixel = realSize;
    EXPECT_EQ(0, read.r);
    EXPECT_EQ(0, read.g);
    EXPECT_EQ(0, read.b);
    EXPECT_EQ(0, read.a);

    EXPECT_EQ(0, std::memcmp(before.data(), surface->pixels, before.size()));
}

} // namespace
