#pragma once

#include "foundation/CountedPtr.h"
#include "foundation/GLVector3.h"

#include <SDL.h>

#include <string>
#include <utility>
#include <vector>

class TerrainBase;

// Number of samples of a row x = xFrom, xFrom + stepX, ... up to xTo: the last sample is
// xTo itself even when the step does not add up to it exactly. 0 for an empty range.
int rowSampleCount(double xFrom, double xTo, double stepX);

// A function over normalised map coordinates (x = column / (W - 1), y = row / (H - 1)),
// evaluated a row at a time. Every row function writes exactly rowSampleCount samples to the
// front of its output, growing the output when it is shorter.
template <typename T>
class Function2D {
public:
    virtual ~Function2D() = default;
    virtual void evaluateRow(double xFrom, double xTo, double y, double stepX, double stepY,
                             std::vector<T>& output)
    {
    }
    virtual void addFunction(const CountedPtr<Function2D<T>>& function, std::vector<T>* output) {}
    virtual void value(double x, double y, T& result) {}
};

template <typename T>
class CompositeFunction2D : public Function2D<T> {
public:
    void addFunction(const CountedPtr<Function2D<T>>& function, std::vector<T>* output) override
    {
        mFunctions.emplace_back(function, output);
    }

protected:
    // Each sub-function with the buffer its rows go to.
    std::vector<std::pair<CountedPtr<Function2D<T>>, std::vector<T>*>> mFunctions;
};

// A detail tile: the image and the size in metres over which it is laid once.
class TileImage {
public:
    TileImage(SDL_Surface* surface, double metresWidth, double metresHeight);
    ~TileImage();
    TileImage(const TileImage&) = delete;
    TileImage& operator=(const TileImage&) = delete;

    SDL_Surface* getSurface() const { return mSurface; }
    double getMetresWidth() const { return mMetresWidth; }
    double getMetresHeight() const { return mMetresHeight; }
    int getPixelWidth() const { return mSurface ? mSurface->w : 0; }
    int getPixelHeight() const { return mSurface ? mSurface->h : 0; }

private:
    SDL_Surface* mSurface;
    double mMetresWidth;
    double mMetresHeight;
};

// The terrain's appearance: an ordered list of layers, each saying where it covers the
// terrain, in which colour, and with which detail tile.
class TerrainSurface {
public:
    class SurfaceLayer {
    public:
        struct Rgb {
            double r = 0.0;
            double g = 0.0;
            double b = 0.0;
        };

        // A value per heightmap cell, averaged over each sample's footprint.
        class TerrainFunction : public Function2D<double> {
        public:
            explicit TerrainFunction(const TerrainBase* terrain) : mTerrain(terrain) {}
            void evaluateRow(double xFrom, double xTo, double y, double stepX, double stepY,
                             std::vector<double>& output) override;
            virtual double cellValue(int column, int row) const = 0;

        protected:
            const TerrainBase* mTerrain;
        };

        // Height in 0..1 of the white level.
        class HeightFunction : public TerrainFunction {
        public:
            using TerrainFunction::TerrainFunction;
            double cellValue(int column, int row) const override;
        };

        // 0 for flat ground, 1 for a vertical face.
        class SlopeFunction : public TerrainFunction {
        public:
            using TerrainFunction::TerrainFunction;
            double cellValue(int column, int row) const override;
        };

        class TerrainConstantColorFunction : public Function2D<Rgb> {
        public:
            explicit TerrainConstantColorFunction(const Rgb& colour) : mColour(colour) {}
            void evaluateRow(double xFrom, double xTo, double y, double stepX, double stepY,
                             std::vector<Rgb>& output) override;

        private:
            Rgb mColour;
        };

        void setWeightFunction(const CountedPtr<Function2D<double>>& function) { mWeight = function; }
        void setColorFunction(const CountedPtr<Function2D<Rgb>>& function) { mColour = function; }
        void setTile(const CountedPtr<TileImage>& tile) { mTile = tile; }
        CountedPtr<Function2D<double>> getWeightFunction() const { return mWeight; }
        CountedPtr<Function2D<Rgb>> getColorFunction() const { return mColour; }
        CountedPtr<TileImage> getTile() const { return mTile; }

    private:
        CountedPtr<Function2D<double>> mWeight;
        CountedPtr<Function2D<Rgb>> mColour;
        CountedPtr<TileImage> mTile;
    };

    TerrainSurface() { mLayers.reserve(8); }

    // The new, empty layer (appended), or an empty pointer when it could not be made.
    CountedPtr<SurfaceLayer> addLayer();
    // Empty when the index is out of range.
    CountedPtr<SurfaceLayer> getLayer(int index) const;
    int getLayerCount() const { return static_cast<int>(mLayers.size()); }

private:
    std::vector<CountedPtr<SurfaceLayer>> mLayers;
};

// A grey image laid 15 times across the map; 0 everywhere when the image did not load.
class ExternalNoise : public Function2D<double> {
public:
    explicit ExternalNoise(const std::string& file);
    ~ExternalNoise() override;
    ExternalNoise(const ExternalNoise&) = delete;
    ExternalNoise& operator=(const ExternalNoise&) = delete;

    void value(double x, double y, double& result) override;
    bool hasImage() const { return mImage != nullptr; }

private:
    // Grey level of pixel (x, y) in 0..1.
    double grey(int x, int y) const;

    SDL_Surface* mImage;
};

// How strongly one layer covers the terrain: 1 where height and slope lie within the full
// range, falling linearly to 0 at the edges of the domain range, blended with noise.
class TerrainWeightFunction : public CompositeFunction2D<double> {
public:
    struct Coverage {
        double domainHeight1 = 0.0;
        double domainHeight2 = 0.0;
        double domainSlope1 = 0.0;
        double domainSlope2 = 0.0;
        double fullHeight1 = 0.0;
        double fullHeight2 = 0.0;
        double fullSlope1 = 0.0;
        double fullSlope2 = 0.0;
        double noiseAmount = 0.0;
    };

    TerrainWeightFunction(const TerrainBase* terrain, const Coverage& coverage);

    void evaluateRow(double xFrom, double xTo, double y, double stepX, double stepY,
                     std::vector<double>& output) override;
    void setNoise(const CountedPtr<Function2D<double>>& noise) { mNoise = noise; }

    // The weight of one sample from its height and slope, before the noise is mixed in.
    double coverageOf(double height, double slope) const;

private:
    bool inDomain(double height, double slope) const;

    Coverage mCoverage;
    std::vector<double> mHeightRow;
    std::vector<double> mSlopeRow;
    CountedPtr<Function2D<double>> mNoise;
};

// A tile image rescaled to the pixel size (a size below 1 keeps the image's own); empty when
// the file cannot be loaded or rescaled.
CountedPtr<TileImage> loadTileImage(int pixelWidth, int pixelHeight, double metresWidth, double metresHeight,
                                    const std::string& file);

// Unit normal of the cell at (column, row), from the neighbouring samples in world units.
GLVector3<double> terrainCellNormal(const TerrainBase& terrain, int row, int column);

// Grey level of a colour as the terrain images measure it.
int greyLevel(Uint8 r, Uint8 g, Uint8 b);
