/*
 * Turns a grey image into a grid of byte samples and answers height questions about it in world
 * units. Loading reads the image, rescales it, copies its grey levels into the grid and only then
 * sets the scale, because the spacings are derived from the grid size. A height query runs the
 * other way: the inverse spacings turn world coordinates into grid coordinates, the four samples
 * around that point are blended, and the height scale brings the result back to world units. The
 * free functions at the end wrap this for callers that may have no terrain.
 */
#include "model/TerrainBase.h"

#include "foundation/DataFiles.h"
#include "foundation/Log.h"
#include "foundation/TextSanitizer.h"
#include "foundation/SurfaceHelpers.h"
#include "model/MapParams.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_rotozoom.h>

#include <cmath>
#include <new>

namespace {

// The grid sizes the terrains are built for: a power of two plus one samples per side.
int heightmapSide(int imageSide)
{
    int power = 1;
    // Stops at the largest power of two not above the image side: 600 stops at 512 and gives 513,
    // 513 stays 513, and 512 also becomes 513.
    while (power * 2 <= imageSide)
        power *= 2;
    const int side = power + 1;
    // A side of one pixel would give 2 samples; it is raised to 3, which is also what a side of
    // two pixels gives.
    return side < 3 ? 3 : side;
}

// Grey level of a pixel, with the weights of single precision that the images were
// always measured with.
uint8_t luminance(Uint8 r, Uint8 g, Uint8 b)
{
    // The added 0.5 makes the cast round to the nearest level. The weights add up to about 1, so
    // white comes to about 255.5 and still fits the byte as 255; pure red gives 76.745 and becomes
    // 76.
    const double value = static_cast<double>(0.299f) * r + static_cast<double>(0.587f) * g
                       + static_cast<double>(0.114f) * b + 0.5;
    return static_cast<uint8_t>(static_cast<int>(value));
}

struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfaceHolder = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Coordinates beyond this many samples lie off every grid, and keep the conversion to int
// defined; not-a-number fails the comparison and lands here too.
bool isFarOffGrid(double sampleX, double sampleY)
{
    // Well below the largest int, so the neighbour index ix + 1 in getHeight cannot overflow
    // either.
    constexpr double kLimit = 1e9;
    return !(std::fabs(sampleX) < kLimit && std::fabs(sampleY) < kLimit);
}

} // namespace

TerrainBase::TerrainBase() = default;
TerrainBase::~TerrainBase() = default;

bool TerrainBase::loadHeightmap(const std::string& path)
{
    SurfaceHolder image(IMG_Load(path.c_str()));
    if (!image) {
        gLog.error() << "Heightmap loading: Can't load '" << sanitizeText(path, 1024) << "' (" << SDL_GetError() << ")" << std::endl;
        return false;
    }
    if (image->w <= 0 || image->h <= 0) {
        gLog.debug() << "Image of zero extents are not allowed!" << std::endl;
        return false;
    }

    // Each side is fitted on its own, so the grid need not be square: 600 by 300 pixels become 513
    // by 257 samples.
    const int width = heightmapSide(image->w);
    const int height = heightmapSide(image->h);
    if (width != image->w || height != image->h) {
        // The factors are ratios of new to old size, 513 / 600 = 0.855 for instance. Without
        // smoothing the samples are grey levels picked from the image, not blends of them.
        SurfaceHolder scaled(zoomSurface(image.get(), double(width) / image->w, double(height) / image->h,
                                         SMOOTHING_OFF));
        image.reset();
        // A rescale that misses the grid size by rounding would be read past its end.
        if (!scaled || scaled->w != width || scaled->h != height) {
            gLog.error() << "En error occured when rescaling heightmap image." << std::endl;
            return false;
        }
        image = std::move(scaled);
    }

    // The old grid is given up only here, once the new image is ready. A failure further up leaves
    // the earlier heights in place; a failed allocation leaves an empty grid.
    if (!allocateHeights(width, height)) {
        gLog.debug() << "Heightmap loading: Cant't allocate heightmap." << std::endl;
        return false;
    }

    // Some surfaces, such as run-length encoded ones, have valid pixel memory only between lock
    // and unlock.
    const bool mustLock = SDL_MUSTLOCK(image.get());
    if (mustLock)
        SDL_LockSurface(image.get());
    for (int y = 0; y < height; ++y) {
        // Image rows run from the top down, grid rows from the bottom up: with 513 rows, y = 0
        // reads image row 512 and y = 512 reads image row 0.
        const int imageRow = height - 1 - y;
        for (int x = 0; x < width; ++x) {
            Uint8 r = 0, g = 0, b = 0, a = 0;
            getPixel(image.get(), x, imageRow, r, g, b, a);
            mSamples[static_cast<size_t>(y) * width + x] = luminance(r, g, b);
        }
    }
    if (mustLock)
        SDL_UnlockSurface(image.get());
    return true;
}

bool TerrainBase::allocateHeights(int width, int height)
{
    // Samples and sizes are cleared together first, so that after a failure getSample sees a grid
    // of size 0 and does not touch the missing array.
    mSamples.reset();
    mWidth = 0;
    mHeight = 0;
    // A side needs at least one interval between samples, as setScale divides by the size minus
    // one.
    if (width < 2 || height < 2)
        return false;
    // The trailing parentheses zero the samples, and nothrow turns a failed allocation into the
    // null tested below.
    mSamples.reset(new (std::nothrow) uint8_t[static_cast<size_t>(width) * static_cast<size_t>(height)]());
    if (!mSamples)
        return false;
    mWidth = width;
    mHeight = height;
    return true;
}

void TerrainBase::setScale(double scalex, double scaley, double scalez)
{
    // A row of n samples spans n - 1 intervals: 513 samples over 1024 units lie 2 units apart. The
    // result holds for the present grid size only, so call this again after each load.
    mSpacingX = scalex / (mWidth - 1);
    mSpacingY = scaley / (mHeight - 1);
    // Sample 255 comes out at scalez. The factor is rounded to single precision before it is
    // widened.
    mHeightScale = scalez * static_cast<double>(1.0f / 255.0f);
    mInvSpacingX = 1.0 / mSpacingX;
    mInvSpacingY = 1.0 / mSpacingY;
    mInvHeightScale = 1.0 / mHeightScale;
}

uint8_t TerrainBase::getSample(int x, int y) const
{
    // Before a load, or after a failed allocation, the sizes are -1 or 0, so this test turns down
    // every coordinate and the null array is not read.
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight)
        return 0;
    return mSamples[static_cast<size_t>(y) * mWidth + x];
}

double TerrainBase::getHeight(double x, double y) const
{
    const double fx = x * mInvSpacingX;
    const double fy = y * mInvSpacingY;
    if (isFarOffGrid(fx, fy))
        return 0.0;
    // floor, not a plain cast, which would round towards 0: -0.25 belongs to column -1 with a
    // fraction of 0.75, not to column 0.
    const int ix = static_cast<int>(std::floor(fx));
    const int iy = static_cast<int>(std::floor(fy));
    const double tx = fx - std::floor(fx);
    const double ty = fy - std::floor(fy);

    // On the last column or row the missing neighbours repeat the sample itself, so the
    // far edges keep their height instead of falling towards 0.
    const double h00 = getSample(ix, iy);
    const double h10 = ix + 1 >= mWidth ? h00 : getSample(ix + 1, iy);
    const double h01 = iy + 1 >= mHeight ? h00 : getSample(ix, iy + 1);
    const double h11 = (ix + 1 < mWidth && iy + 1 < mHeight) ? getSample(ix + 1, iy + 1) : h00;
    // Blends along x within both rows, then along y between them. With a spacing of 2, x = 5 gives
    // column 2 and tx = 0.5; samples 100 and 200 there, with ty = 0, make 150 before scaling.
    return mHeightScale * ((1 - ty) * ((1 - tx) * h00 + tx * h10) + ty * ((1 - tx) * h01 + tx * h11));
}

GLVector3<double> TerrainBase::getExtents() const
{
    // Reverses setScale: 513 samples 2 units apart give 1024 again.
    return GLVector3<double>((mWidth - 1) * mSpacingX, (mHeight - 1) * mSpacingY, 255 * mHeightScale);
}

bool loadTerrainHeightmap(TerrainBase* terrain, const MapParams& map)
{
    const std::string path = locateFile(map.heightmap_file);
    if (!terrain)
        return false;
    if (!terrain->loadHeightmap(path))
        return false;
    terrain->setScale(map.scalex, map.scaley, map.scalez);
    return true;
}

double getTerrainHeight(const TerrainBase* terrain, double x, double y)
{
    return terrain ? terrain->getHeight(x, y) : 0.0;
}

GLVector3<double> getTerrainExtents(const TerrainBase* terrain)
{
    return terrain ? terrain->getExtents() : GLVector3<double>();
}

void clampToTerrain(const TerrainBase* terrain, GLVector3<double>& point)
{
    // Without a terrain the extents are zero, so x and y both end at 0.
    const GLVector3<double> extents = getTerrainExtents(terrain);
    if (point.x < 0)
        point.x = 0;
    if (point.y < 0)
        point.y = 0;
    if (point.x > extents.x)
        point.x = extents.x;
    if (point.y > extents.y)
        point.y = extents.y;
}
