/*
 * Checks how a source image becomes a surface ready for upload as a texture: scaled to the size
 * limit, stored bottom row first and padded to powers of two. A conversion reports the picture's
 * size apart from the surface's, because padding makes the two differ. Test images carry their row
 * and column in their colours, so reading back one pixel tells where it came from. The size
 * settings are static and shared by all factories, so a test sets them before converting and the
 * fixture resets them afterwards. The last test covers the row alignment for the upload.
 */
#include "client/render/SurfaceFactory.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The tests own each surface that convert returns; holding it in a unique_ptr frees it even when a
// failed ASSERT leaves the test early.
struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// A 24-bit image whose row r has red r and green = column, so that rows and columns can be told apart.
SurfacePtr rowsImage(int width, int height)
{
    // There is no alpha mask, so SDL reads every pixel of this image as opaque.
    SurfacePtr image(SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows are stepped by pitch, not by width x 3, because SDL may pad them: 5 pixels take
            // 15 bytes, but the row is longer.
            Uint8* const pixel = static_cast<Uint8*>(image->pixels) + y * image->pitch + x * 3;
            // Wraps above 255, so in a 257 row image the last row looks like the first; that image
            // is used for its size only.
            pixel[0] = Uint8(y);
            pixel[1] = Uint8(x);
            pixel[2] = 7;
        }
    return image;
}

struct Rgba {
    int r, g, b, a;
};

// Goes through the surface's own format, so it reads the 24-bit sources and the converted surfaces
// alike; a format without alpha gives 255.
Rgba pixelAt(const SDL_Surface* surface, int x, int y)
{
    Uint8 r = 0, g = 0, b = 0, a = 0;
    SDL_GetRGBA(readRawPixel(surface, x, y), surface->format, &r, &g, &b, &a);
    return {r, g, b, a};
}

class Surfaces : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so a limit set by one test cannot change the sizes another
    // one expects.
    void TearDown() override
    {
        SurfaceFactory::setNonPowerOfTwoAllowed(false);
        SurfaceFactory::setMaxTextureSize(0);
    }
};

} // namespace

TEST_F(Surfaces, PaddingAndTheUsedFractionOfTheTexture)
{
    struct Case {
        int width, height;
        bool nonPowerOfTwo;
        int textureWidth, textureHeight;
    };
    // Each side is rounded up on its own to the next power of two: 100 becomes 128, 257 becomes
    // 512, while 64 and 1 already fit. Where other sizes are allowed, 100 x 50 stays as it is.
    const Case cases[] = {
        {100, 50, false, 128, 64}, {100, 50, true, 100, 50}, {64, 64, false, 64, 64},
        {65, 1, false, 128, 1},    {1, 1, false, 1, 1},      {3, 257, false, 4, 512},
    };
    for (const Case& c : cases) {
        SurfaceFactory::setNonPowerOfTwoAllowed(c.nonPowerOfTwo);
        SurfacePtr image = rowsImage(c.width, c.height);
        SurfDefault factory(image.get());
        const ConvertedSurface converted = factory.convert();
        ASSERT_NE(converted.surface, nullptr);
        SurfacePtr padded(converted.surface);
        EXPECT_EQ(padded->w, c.textureWidth) << c.width << "x" << c.height;
        EXPECT_EQ(padded->h, c.textureHeight) << c.width << "x" << c.height;
        // The share of the texture that the picture covers, 100 / 128 = 0.78125 in the first case;
        // beyond it lies padding.
        EXPECT_FLOAT_EQ(textureFraction(converted.width, padded->w), float(c.width) / c.textureWidth);
        EXPECT_FLOAT_EQ(textureFraction(converted.height, padded->h), float(c.height) / c.textureHeight);
        // The padding is transparent black.
        if (c.textureWidth > c.width) {
            // The source is opaque, so an alpha of 0 in the last column can only come from
            // padding.
            EXPECT_EQ(pixelAt(padded.get(), c.textureWidth - 1, 0).a, 0);
        }
    }
}

TEST_F(Surfaces, RowsAreStoredBottomFirstUnlessTheFactorySaysOtherwise)
{
    SurfacePtr image = rowsImage(5, 3);
    for (const bool noFlip : {false, true}) {
        SurfDefault factory(image.get());
        factory.setNoFlip(noFlip);
        SurfacePtr converted(factory.convert().surface);
        ASSERT_TRUE(converted);
        for (int row = 0; row < 3; ++row) {
            // In a flipped image of three rows, row 0 holds source row 2. The picture starts at
            // row 0 either way, with any padding behind it.
            const int sourceRow = noFlip ? row : 2 - row;
            const Rgba pixel = pixelAt(converted.get(), 4, row);
            EXPECT_EQ(pixel.r, sourceRow) << noFlip << " row " << row;
            EXPECT_EQ(pixel.g, 4);
            EXPECT_EQ(pixel.b, 7);
            EXPECT_EQ(pixel.a, 255);
        }
    }
}

TEST_F(Surfaces, ExternalAlphaComesFromTheRedOfTheSecondImageFlippedAlike)
{
    testsupport::TempDir folder;
    SurfacePtr colour = rowsImage(4, 2);
    SurfacePtr alpha = rowsImage(4, 2); // red = row: alpha 0 on the top row, 1 on the next
    // Saved to disk because this factory takes file names, not surfaces.
    SDL_SaveBMP(colour.get(), folder.file("colour.bmp").c_str());
    SDL_SaveBMP(alpha.get(), folder.file("alpha.bmp").c_str());

    SurfExternalAlpha factory(folder.file("colour.bmp"), folder.file("alpha.bmp"));
    EXPECT_EQ(factory.getName(), folder.file("colour.bmp") + " ExtAlpha(" + folder.file("alpha.bmp") + ")");
    SurfacePtr converted(factory.convert().surface);
    ASSERT_TRUE(converted);
    for (int row = 0; row < 2; ++row) {
        const Rgba pixel = pixelAt(converted.get(), 1, row);
        EXPECT_EQ(pixel.r, 1 - row) << "colour flipped";
        // The red value is taken over unscaled, so alpha is 0 or 1 out of 255. Were only the
        // colour flipped, red and alpha would differ in both rows.
        EXPECT_EQ(pixel.a, 1 - row) << "alpha flipped the same way";
    }

    // Without its alpha image the factory falls back to the plain picture: opaque, and named
    // without the ExtAlpha part.
    SurfExternalAlpha missing(folder.file("colour.bmp"), folder.file("none.bmp"));
    EXPECT_EQ(missing.getName(), folder.file("colour.bmp"));
    SurfacePtr opaque(missing.convert().surface);
    ASSERT_TRUE(opaque);
    EXPECT_EQ(pixelAt(opaque.get(), 0, 0).a, 255);
}

TEST_F(Surfaces, ImageLargerThanTheDriverTakesIsScaledDown)
{
    SurfaceFactory::setMaxTextureSize(64);
    SurfacePtr image = rowsImage(200, 100);
    SurfDefault factory(image.get());
    const ConvertedSurface converted = factory.convert();
    ASSERT_NE(converted.surface, nullptr);
    SurfacePtr padded(converted.surface);
    EXPECT_LE(padded->w, 64);
    EXPECT_LE(padded->h, 64);
    // Both sides shrink by the same factor, 64 / 200 = 0.32, so 100 rows become 32 and the
    // proportions stay.
    EXPECT_EQ(converted.width, 64);
    EXPECT_EQ(converted.height, 32);
}

TEST_F(Surfaces, MissingImageGivesNoSurface)
{
    SurfDefault factory(std::string("no/such/image.png"));
    EXPECT_EQ(factory.convert().surface, nullptr);
    // The name stays available after a failed load.
    EXPECT_EQ(factory.getName(), "no/such/image.png");
}

TEST(TextureUpload, UnpackAlignmentFollowsTheRowPitch)
{
    // The largest of 8, 4, 2 and 1 that divides the pitch: 100 is 4 x 25, 102 is 2 x 51 and 101 is
    // odd. 4096 stops at 8, the largest alignment OpenGL accepts.
    const int cases[][2] = {{100, 4}, {102, 2}, {96, 8}, {101, 1}, {4096, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(unpackAlignment(c[0]), c[1]) << c[0];
}
