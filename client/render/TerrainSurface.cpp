/*
 * Evaluates terrain layers a row of samples at a time over normalised map coordinates.
 * TerrainWeightFunction has its height and slope functions fill two member buffers, turns each
 * pair of values into a coverage and mixes in the noise. Height and slope are averages of
 * heightmap cells over the area a sample stands for, so a coarse output does not skip cells.
 * Because the buffers belong to the function object and are overwritten by the next call, one
 * weight function cannot work on two rows at once. Tile and noise images are SDL surfaces freed by
 * the object that wraps them.
 */
#include "client/render/TerrainSurface.h"

#include "foundation/Log.h"
#include "foundation/SurfaceHelpers.h"
#include "model/TerrainBase.h"

#include <SDL_image.h>
#include <SDL_rotozoom.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

double clampTo(double value, double low, double high)
{
    return std::min(std::max(value, low), high);
}

// Length of the overlap of [a0, a1] and [b0, b1]; 0 when they do not overlap.
double overlap(double a0, double a1, double b0, double b1)
{
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// Only grows, so a buffer reused for a shorter row keeps old samples at its end. Go by the sample
// count, not by size().
template <typename T>
void growTo(std::vector<T>& buffer, int count)
{
    if (static_cast<int>(buffer.size()) < count)
        buffer.resize(static_cast<size_t>(count));
}

// Fractional part, also for negative values.
double fraction(double value)
{
    // floor rounds towards minus infinity, so -0.25 gives -0.25 + 1 = 0.75, where a cast to int
    // would leave -0.25.
    return value - std::floor(value);
}

} // namespace

int rowSampleCount(double xFrom, double xTo, double stepX)
{
    // Both comparisons are written negated so that a NaN also ends here and never reaches the
    // cast.
    if (!(stepX > 0.0) || !(xFrom <= xTo))
        return 0;
    // One for the first sample and a half for rounding: 0 to 1 in steps of 0.25 gives 4 + 1.5, cut
    // to 5. The half keeps the last sample when the quotient comes out as 3.9999.
    return static_cast<int>((xTo - xFrom) / stepX + 1.5);
}

int greyLevel(Uint8 r, Uint8 g, Uint8 b)
{
    return static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b + 0.5) & 0xff;
}

// ---------------------------------------------------------------- terrain functions

void TerrainSurface::SurfaceLayer::TerrainFunction::evaluateRow(double xFrom, double xTo, double y, double stepX,
                                                                double stepY, std::vector<double>& output)
{
    // The early returns leave the output as it was, neither grown nor cleared. A caller that reads
    // the row regardless must size and fill it first.
    if (!mTerrain)
        return;
    const int width = mTerrain->getGridWidth();
    const int height = mTerrain->getGridHeight();
    if (width < 1 || height < 1)
        return;
    const double lastColumn = width - 1;
    const double lastRow = height - 1;
    // The footprint is the step measured in cells: 257 columns sampled at 129 points have a step
    // of 1/128, so each sample averages a width of 2 cells.
    const double footprintX = lastColumn * stepX;
    const double footprintY = lastRow * stepY;
    const int count = rowSampleCount(xFrom, xTo, stepX);
    if (!(footprintX > 0.0) || !(footprintY > 0.0) || count == 0)
        return;
    growTo(output, count);

    const double yStart = clampTo(lastRow * y - footprintY / 2, 0.0, lastRow);
    const double yEnd = clampTo(lastRow * y + footprintY / 2, 0.0, lastRow);
    // Cell j reaches from j - 0.5 to j + 0.5, so rounding to nearest finds the cell holding each
    // end of the band. The clamp before it keeps the index between 0 and the last row.
    const int firstRow = static_cast<int>(0.5 + yStart);
    const int endRow = static_cast<int>(0.5 + yEnd);

    // The band of rows is the same for the whole output row; only the range of columns moves with
    // k.
    for (int k = 0; k < count; ++k) {
        const double x = xFrom + k * stepX;
        const double xStart = clampTo(lastColumn * x - footprintX / 2, 0.0, lastColumn);
        const double xEnd = clampTo(lastColumn * x + footprintX / 2, 0.0, lastColumn);
        const int firstColumn = static_cast<int>(0.5 + xStart);
        const int endColumn = static_cast<int>(0.5 + xEnd);

        // At the border only the part of the footprint on the map counts, so the average is
        // taken over the clamped band: a constant field stays constant up to the edge.
        const double area = (yEnd - yStart) * (xEnd - xStart);
        if (!(area > 0.0)) {
            // A footprint squeezed to a line (a sample off the map): the nearest cell.
            output[k] = clampTo(cellValue(firstColumn, firstRow), 0.0, 1.0);
            continue;
        }
        double sum = 0.0;
        for (int j = firstRow; j <= endRow; ++j) {
            // With the band 9 to 11, cells 9, 10 and 11 count 0.5, 1 and 0.5, which adds up to the
            // band's height of 2. A band ending exactly at 10.5 also rounds up to cell 11, whose
            // share is 0 and is skipped.
            const double rowPart = overlap(j - 0.5, j + 0.5, yStart, yEnd);
            if (rowPart <= 0.0)
                continue;
            for (int i = firstColumn; i <= endColumn; ++i) {
                const double part = rowPart * overlap(i - 0.5, i + 0.5, xStart, xEnd);
                if (part > 0.0)
                    sum += cellValue(i, j) * part;
            }
        }
        output[k] = clampTo(sum / area, 0.0, 1.0);
    }
}

double TerrainSurface::SurfaceLayer::HeightFunction::cellValue(int column, int row) const
{
    return mTerrain->getSample(column, row) / 255.0;
}

double TerrainSurface::SurfaceLayer::SlopeFunction::cellValue(int column, int row) const
{
    // The row comes first here, while cellValue takes the column first.
    const GLVector3<double> normal = terrainCellNormal(*mTerrain, row, column);
    // The angle between the normal and the vertical, from 0 to a quarter turn, scaled to 0..1: a
    // 45 degree face gives 0.5. The limit of 1 matters because rounding could push z just above it
    // and acos would return NaN.
    return 2.0 * std::acos(std::min(1.0, std::fabs(normal.z))) / M_PI;
}

void TerrainSurface::SurfaceLayer::TerrainConstantColorFunction::evaluateRow(double xFrom, double xTo, double y,
                                                                             double stepX, double stepY,
                                                                             std::vector<Rgb>& output)
{
    const int count = rowSampleCount(xFrom, xTo, stepX);
    growTo(output, count);
    // Fills the row's samples only, as the buffer may be longer. The colour does not depend on the
    // position, so y and stepY go unused.
    std::fill(output.begin(), output.begin() + count, mColour);
}

GLVector3<double> terrainCellNormal(const TerrainBase& terrain, int row, int column)
{
    const int width = terrain.getGridWidth();
    const int height = terrain.getGridHeight();
    const double centre = terrain.getSample(column, row);
    const bool firstColumn = column <= 0;
    const bool lastColumn = column >= width - 1;
    const bool firstRow = row <= 0;
    const bool lastRow = row >= height - 1;
    const double left = firstColumn ? centre : terrain.getSample(column - 1, row);
    const double right = lastColumn ? centre : terrain.getSample(column + 1, row);
    const double down = firstRow ? centre : terrain.getSample(column, row - 1);
    const double up = lastRow ? centre : terrain.getSample(column, row + 1);

    // Central differences span two spacings; on the border one side is the cell itself.
    const double dx = terrain.getSpacingX() * (firstColumn || lastColumn ? 1.0 : 2.0);
    const double dy = terrain.getSpacingY() * (firstRow || lastRow ? 1.0 : 2.0);
    const double zx = terrain.getHeightScale() * (right - left);
    const double zy = terrain.getHeightScale() * (up - down);

    // The cross product of the tangents (dx, 0, zx) and (0, dy, zy). With dx = dy = 2, a rise zx
    // of 2 and zy of 0 it is (-4, 0, 4), a face at 45 degrees.
    const GLVector3<double> normal(-zx * dy, -dx * zy, dx * dy);
    const double length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    // A vector too short to be normalised, as with a spacing of zero, counts as flat ground
    // instead of dividing by almost nothing.
    if (!(length > 1e-6))
        return GLVector3<double>(0.0, 0.0, 1.0);
    return normal / length;
}

// ---------------------------------------------------------------- layers

CountedPtr<TerrainSurface::SurfaceLayer> TerrainSurface::addLayer()
{
    // A failed allocation gives null here instead of an exception. The list and the caller share
    // the layer, so what the caller sets on it afterwards applies to the list's layer too.
    CountedPtr<SurfaceLayer> layer(new (std::nothrow) SurfaceLayer);
    if (layer)
        mLayers.push_back(layer);
    return layer;
}

CountedPtr<TerrainSurface::SurfaceLayer> TerrainSurface::getLayer(int index) const
{
    if (index < 0 || index >= getLayerCount())
        return CountedPtr<SurfaceLayer>();
    return mLayers[static_cast<size_t>(index)];
}

// Takes over the surface, which the destructor frees; the caller must not free it as well.
TileImage::TileImage(SDL_Surface* surface, double metresWidth, double metresHeight)
    : mSurface(surface)
    , mMetresWidth(metresWidth)
    , mMetresHeight(metresHeight)
{
}

TileImage::~TileImage()
{
    if (mSurface)
        SDL_FreeSurface(mSurface);
}

CountedPtr<TileImage> loadTileImage(int pixelWidth, int pixelHeight, double metresWidth, double metresHeight,
                                    const std::string& file)
{
    SDL_Surface* image = IMG_Load(file.c_str());
    if (!image) {
        gLog.debug() << "Can't load tile image '" << file << "'!" << std::endl;
        return CountedPtr<TileImage>();
    }
    const int width = pixelWidth < 1 ? image->w : pixelWidth;
    const int height = pixelHeight < 1 ? image->h : pixelHeight;
    if (width != image->w || height != image->h) {
        SDL_Surface* const scaled =
            zoomSurface(image, double(width) / image->w, double(height) / image->h, SMOOTHING_OFF);
        // zoomSurface returns a new surface, so the loaded one is freed before the result is
        // checked and neither outcome leaks it.
        SDL_FreeSurface(image);
        if (!scaled) {
            gLog.debug() << "Can't scale tile surface!" << std::endl;
            return CountedPtr<TileImage>();
        }
        image = scaled;
    }
    return CountedPtr<TileImage>(new TileImage(image, metresWidth, metresHeight));
}

// ---------------------------------------------------------------- noise

ExternalNoise::ExternalNoise(const std::string& file)
    : mImage(IMG_Load(file.c_str()))
{
}

ExternalNoise::~ExternalNoise()
{
    if (mImage)
        SDL_FreeSurface(mImage);
}

// Needs a loaded image, a pixel inside it and a surface already locked if it requires locking;
// value() sees to all three.
double ExternalNoise::grey(int x, int y) const
{
    Uint8 r = 0, g = 0, b = 0, a = 0;
    getPixel(mImage, x, y, r, g, b, a);
    return greyLevel(r, g, b) / 255.0;
}

void ExternalNoise::value(double x, double y, double& result)
{
    result = 0.0;
    if (!mImage || mImage->w <= 0 || mImage->h <= 0)
        return;
    const int width = mImage->w;
    const int height = mImage->h;
    // The factor 15 gives the repeats: x = 0.1 becomes 1.5, so half way into the second copy,
    // which is column 32 of an image 64 wide.
    const double fx = fraction(15.0 * x) * width;
    const double fy = fraction(15.0 * y) * height;
    // For a tiny negative input the fraction can round to exactly 1, which would give the index
    // width. The limit holds it at the last column, and tx = 1 then picks the wrapped neighbour,
    // column 0.
    const int x0 = std::min(static_cast<int>(std::floor(fx)), width - 1);
    const int y0 = std::min(static_cast<int>(std::floor(fy)), height - 1);
    const double tx = fx - x0;
    const double ty = fy - y0;
    // The image repeats across the map, so its neighbours wrap around and the repeats
    // join without a seam.
    const int x1 = (x0 + 1) % width;
    const int y1 = (y0 + 1) % height;

    const bool mustLock = SDL_MUSTLOCK(mImage);
    if (mustLock)
        SDL_LockSurface(mImage);
    const double a = grey(x0, y0);
    const double b = grey(x1, y0);
    const double c = grey(x0, y1);
    const double d = grey(x1, y1);
    if (mustLock)
        SDL_UnlockSurface(mImage);
    result = (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}

// ---------------------------------------------------------------- weights

TerrainWeightFunction::TerrainWeightFunction(const TerrainBase* terrain, const Coverage& coverage)
    : mCoverage(coverage)
{
    using Layer = TerrainSurface::SurfaceLayer;
    // The pairs keep the addresses of this object's own buffers, so a copy would still write into
    // the buffers of the original. The terrain is only pointed to and must outlive this function.
    addFunction(CountedPtr<Function2D<double>>(new Layer::HeightFunction(terrain)), &mHeightRow);
    addFunction(CountedPtr<Function2D<double>>(new Layer::SlopeFunction(terrain)), &mSlopeRow);
}

bool TerrainWeightFunction::inDomain(double height, double slope) const
{
    const Coverage& c = mCoverage;
    // Both ends belong to the domain, so a range with equal ends still admits that one value. A
    // lower bound above its upper bound admits nothing.
    return slope >= c.domainSlope1 && slope <= c.domainSlope2 && height >= c.domainHeight1 && height <= c.domainHeight2;
}

double TerrainWeightFunction::coverageOf(double height, double slope) const
{
    const Coverage& c = mCoverage;
    if (!inDomain(height, slope))
        return 0.0;
    // Within the domain, the strict comparisons keep every divisor positive.
    double slopeWeight = 1.0;
    // With the domain starting at 0.2 and the full range at 0.4, a slope of 0.25 weighs 0.05 / 0.2
    // = 0.25.
    if (slope < c.fullSlope1)
        slopeWeight = (slope - c.domainSlope1) / (c.fullSlope1 - c.domainSlope1);
    else if (slope > c.fullSlope2)
        slopeWeight = (c.domainSlope2 - slope) / (c.domainSlope2 - c.fullSlope2);
    double heightWeight = 1.0;
    if (height < c.fullHeight1)
        heightWeight = (height - c.domainHeight1) / (c.fullHeight1 - c.domainHeight1);
    else if (height > c.fullHeight2)
        heightWeight = (c.domainHeight2 - height) / (c.domainHeight2 - c.fullHeight2);
    // Multiplied, so half weight in both slope and height leaves a quarter.
    return slopeWeight * heightWeight;
}

void TerrainWeightFunction::evaluateRow(double xFrom, double xTo, double y, double stepX, double stepY,
                                        std::vector<double>& output)
{
    const int count = rowSampleCount(xFrom, xTo, stepX);
    if (count == 0)
        return;
    // Sized before the calls because a terrain function may return without writing, and the loop
    // below reads count samples from both rows.
    growTo(mHeightRow, count);
    growTo(mSlopeRow, count);
    for (auto& entry : mFunctions)
        entry.first->evaluateRow(xFrom, xTo, y, stepX, stepY, *entry.second);
    growTo(output, count);

    const Coverage& c = mCoverage;
    const bool noisy = mNoise && c.noiseAmount != 0.0;
    for (int k = 0; k < count; ++k) {
        const double height = mHeightRow[k];
        const double slope = mSlopeRow[k];
        // Outside its domain a layer is absent, whatever the noise says.
        if (!inDomain(height, slope)) {
            output[k] = 0.0;
            continue;
        }
        // Without a noise function the noise counts as 1: an amount of 0.3 and a coverage of 0.5
        // give 0.7 * 0.5 + 0.3 = 0.65. The weight therefore need not reach 0 at the domain's edge,
        // but drops there from at least 0.3.
        double noise = 1.0;
        if (noisy)
            mNoise->value(xFrom + k * stepX, y, noise);
        output[k] = (1.0 - c.noiseAmount) * coverageOf(height, slope) + c.noiseAmount * noise;
    }
}
