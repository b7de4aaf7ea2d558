/*
 * Builds a visual terrain and its textures from the map's parameters. createVisualTerrain loads
 * the heightmap first, since the layer weights are computed from its cells, then adds the layers,
 * makes the textures and finally builds the terrain. The mix map and the detail texture are made
 * from the same ordered layer list, so a channel stands for the same layer in both. The surface
 * builders return null on failure or else a surface that the caller must free. The long loops call
 * checkLoadWanted(), which can throw LoadAbandoned, so unfinished surfaces are kept in holders
 * that free them on the way out.
 */
#include "client/render/TerrainTexturing.h"

#include "client/render/SurfaceFactory.h"
#include "client/render/TerrainGeoMipMap.h"
#include "client/render/Texture.h"
#include "foundation/DataFiles.h"
#include "foundation/LoadCheck.h"
#include "foundation/Log.h"
#include "foundation/SurfaceHelpers.h"
#include "model/Landscape.h"
#include "model/MapParams.h"

#include <SDL_rotozoom.h>

#include <algorithm>
#include <memory>
#include <new>

namespace {

using Layer = TerrainSurface::SurfaceLayer;
using Rgb = Layer::Rgb;

// The mix map and the detail texture use at most this many layers, one per channel.
constexpr int kChannels = 4;

struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const
    {
        if (surface)
            SDL_FreeSurface(surface);
    }
};
using SurfaceHolder = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// A surface in memory under a name of our choosing, stored as it is (row 0 first).
class NamedSurface : public SurfDefault {
public:
    NamedSurface(SDL_Surface* surface, const std::string& name)
        : SurfDefault(surface)
    {
        mKey = name;
        setNoFlip(true);
    }
};

// The lowest byte of the pixel is the first channel, so the values go in as they are.
void putRgba(SDL_Surface* surface, int x, int y, int r, int g, int b, int a)
{
    putPixel(surface, x, y, Uint8(r), Uint8(g), Uint8(b), Uint8(a));
}

int toByte(double value)
{
    // Clamps first, then cuts the fraction off: 0.5 becomes 127 and only a full 1.0 reaches 255.
    return static_cast<int>(std::min(std::max(value, 0.0), 1.0) * 255.0);
}

// A weight or a grey level in the upper half of a byte: the combiners read 0.5 as nothing.
int upperHalf(int value)
{
    // Maps 0..255 to 127..255: 0 becomes 127, 128 becomes 191 and 255 stays.
    return (value + 255) / 2;
}

bool hasTexture(const TextureRef& texture)
{
    // Tested from left to right, as each step is needed to reach the next. OpenGL never hands out
    // 0 as the name of a texture, so an id of 0 means there is none.
    return texture && texture->getPayload() && texture->getPayload()->id != 0;
}

// Empty once the texture manager is gone (at the client's exit).
TextureRef textureFrom(SurfaceFactory& factory, GLint internalFormat, int level)
{
    TextureManager* const manager = TextureManager::getInstance();
    return manager ? manager->getTexture(factory, internalFormat, level) : TextureRef();
}

// The surface is only lent: callers pass the pointer of a holder that frees it when they return.
// The factory likewise lives just for this call.
TextureRef makeTexture(SDL_Surface* surface, const std::string& name, GLint internalFormat, int level)
{
    NamedSurface factory(surface, name);
    return textureFrom(factory, internalFormat, level);
}

TerrainWeightFunction::Coverage coverageOf(const TerrainLayerParams& layer)
{
    // The ranges are copied as given, without sorting or checking. A domain whose lower bound lies
    // above its upper one makes the layer absent everywhere.
    TerrainWeightFunction::Coverage coverage;
    coverage.domainHeight1 = layer.domain_height1;
    coverage.domainHeight2 = layer.domain_height2;
    coverage.domainSlope1 = layer.domain_slope1;
    coverage.domainSlope2 = layer.domain_slope2;
    coverage.fullHeight1 = layer.full_height1;
    coverage.fullHeight2 = layer.full_height2;
    coverage.fullSlope1 = layer.full_slope1;
    coverage.fullSlope2 = layer.full_slope2;
    coverage.noiseAmount = layer.noise_amount;
    return coverage;
}

void makeLightmap(VisualTerrain& terrain, const MapTerrainParams& params)
{
    SurfDefault factory(locateFile(params.lightmap_file));
    const TextureRef lightmap = textureFrom(factory, GL_RGBA, 0);
    // Filtered alike near and far: with one filter for both llvmpipe need not work out per
    // pixel whether the map is shrunk or magnified (a tenth of the ground's drawing), and the
    // smooth light looks the same where it is shrunk, in the distance.
    if (lightmap && lightmap->getPayload() && lightmap->getPayload()->id != 0) {
        // glTexParameteri acts on the texture currently bound, so the lightmap has to be bound
        // first.
        bindTexture(lightmap->getPayload()->id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    // Set even when it is empty, unlike the other textures, which reach the terrain only after
    // they have proved valid.
    terrain.setLightmap(lightmap);
}

void makeGlobalTexture(VisualTerrain& terrain, const MapTerrainParams& params)
{
    const SurfaceHolder surface(buildGlobalSurface(*terrain.getSurface(), params.globalmap_width,
                                                   params.globalmap_height));
    // Also taken when the map asks for fewer than 2 pixels on a side. The terrain then goes
    // without a global texture and the load continues.
    if (!surface) {
        gLog.debug() << "Terrain global texture was not created (invalid SDL surface)!" << std::endl;
        return;
    }
    const TextureRef texture = makeTexture(surface.get(), "terrain_global_texture", GL_RGB, -1);
    if (!hasTexture(texture)) {
        gLog.debug() << "Terrain global texture was not created (invalid texture)!" << std::endl;
        return;
    }
    terrain.setGlobalTexture(texture);
    gLog.debug() << "Terrain global texture successfully created." << std::endl;
}

void makeMixMap(VisualTerrain& terrain, const std::vector<SurfaceLayerPtr>& ordered, const MapTerrainParams& params)
{
    const int width = params.mix_map_width;
    const int height = params.mix_map_height;
    // buildMixSurface makes the same checks, but testing here lets a map without a mix map or
    // detail layers pass without a log message.
    if (width <= 1 || height <= 1 || ordered.empty())
        return;
    const SurfaceHolder surface(buildMixSurface(ordered, width, height));
    if (!surface) {
        gLog.debug() << "Terrain mix textures were not been created (invalid SDL surface)!" << std::endl;
        return;
    }
    const TextureRef texture = makeTexture(surface.get(), "terrain_mixmap_texture_0", GL_RGBA, -1);
    if (!hasTexture(texture)) {
        gLog.debug() << "Terrain mixmap textures were not created (invalid texture)!" << std::endl;
        return;
    }
    // All channels fit in one texture, so the list has a single entry.
    terrain.setMixMaps({texture});
    gLog.debug() << "Terrain mixmap textures were successfully created." << std::endl;
}

void makeDetailTexture(VisualTerrain& terrain, const std::vector<SurfaceLayerPtr>& ordered)
{
    if (ordered.empty())
        return;
    std::pair<double, double> tileSize;
    const SurfaceHolder surface(buildDetailSurface(ordered, tileSize));
    // No message here, because buildDetailSurface has already logged the reason; its one silent
    // case, an empty list, is excluded above.
    if (!surface)
        return;
    const TextureRef texture = makeTexture(surface.get(), "terrain_detail_texture_0", GL_RGBA, -1);
    if (!hasTexture(texture)) {
        gLog.debug() << "Terrain detail textures were not created (invalid texture)!" << std::endl;
        return;
    }
    // tileSize is read only after a surface was returned, when the builder is sure to have set it.
    terrain.setDetailTextures({texture}, {tileSize});
    gLog.debug() << "Terrain detail textures were successfully created." << std::endl;
}

// The weights of every ordered layer over one row of the mix map.
void mixRow(const std::vector<SurfaceLayerPtr>& ordered, int row, int width, int height,
            std::vector<std::vector<double>>& weights)
{
    // Divides by height - 1 and width - 1, so both must be at least 2; buildMixSurface checks
    // this. Row 0 then lies on one edge of the map and the last row on the other.
    const double y = double(row) / (height - 1);
    const double stepX = 1.0 / (width - 1);
    const double stepY = 1.0 / (height - 1);
    for (size_t j = 0; j < ordered.size(); ++j) {
        std::vector<double>& layerWeights = weights[j];
        // A weight function may return without writing, which would leave the previous row's
        // weights in place.
        std::fill(layerWeights.begin(), layerWeights.end(), 0.0);
        ordered[j]->getWeightFunction()->evaluateRow(0.0, 1.0, y, stepX, stepY, layerWeights);
    }
}

// Asks whether the load is still wanted while the sources are locked: they are unlocked
// before the load is abandoned.
void stayWantedWith(const std::vector<SDL_Surface*>& lockedSources)
{
    // The tiles belong to the layers and can outlive this load step, so unwinding alone would
    // leave them locked. The exception is passed on unchanged once they are unlocked.
    try {
        checkLoadWanted();
    } catch (const LoadAbandoned&) {
        for (SDL_Surface* source : lockedSources)
            SDL_UnlockSurface(source);
        throw;
    }
}

} // namespace

SDL_Surface* createTerrainSurface(int width, int height)
{
    if (width < 1 || height < 1)
        return nullptr;
    // Red takes the lowest byte and alpha the highest, which on a little-endian machine puts the
    // bytes in memory in the order GL_RGBA expects. The caller owns the surface.
    return SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
}

void addSurfaceLayers(VisualTerrain& terrain, const MapTerrainParams& params)
{
    TerrainSurface* const surface = terrain.getSurface();
    for (const TerrainLayerParams& record : params.layers) {
        // A large tile takes a while to load and scale.
        checkLoadWanted();
        // The plain pointer is kept for setNoise, which Function2D does not have. The counted
        // pointer on the next line owns the object and frees it if the layer cannot be made.
        auto* const weight = new TerrainWeightFunction(&terrain, coverageOf(record));
        const CountedPtr<Function2D<double>> weightFunction(weight);
        // No file name and an unreadable file differ. Without a name the noise counts as 1 and
        // raises the weight, while an image that did not load gives 0 and scales the coverage down
        // to 1 - noise_amount.
        if (!record.noise_file.empty())
            weight->setNoise(CountedPtr<Function2D<double>>(new ExternalNoise(locateFile(record.noise_file))));

        const CountedPtr<Layer> layer = surface->addLayer();
        if (!layer) {
            gLog.debug() << "Failed to create new terrain surface layer!" << std::endl;
            continue;
        }
        layer->setWeightFunction(weightFunction);
        const Rgb colour{record.r / 255.0, record.g / 255.0, record.b / 255.0};
        layer->setColorFunction(CountedPtr<Function2D<Rgb>>(new Layer::TerrainConstantColorFunction(colour)));
        // If the tile cannot be loaded the layer stays, with an empty tile: it still colours the
        // global texture, but orderDetailLayers leaves it out.
        if (!record.detail_file.empty())
            layer->setTile(loadTileImage(record.detail_pixel_width, record.detail_pixel_height,
                                         record.detail_meters_width, record.detail_meters_height,
                                         locateFile(record.detail_file)));
    }
}

SDL_Surface* buildGlobalSurface(const TerrainSurface& surface, int width, int height)
{
    // One pixel per side would leave no step between the first and the last sample.
    if (width < 2 || height < 2)
        return nullptr;
    // Held from the start because checkLoadWanted() in the row loop can throw.
    SurfaceHolder image(createTerrainSurface(width, height));
    if (!image)
        return nullptr;

    // Width samples have width - 1 steps between them: 5 pixels sample 0, 0.25, 0.5, 0.75 and 1,
    // so both edges of the map are hit. rowSampleCount gives exactly width for this step, which is
    // the length of the buffers below.
    const double stepX = 1.0 / (width - 1);
    const double stepY = 1.0 / (height - 1);
    std::vector<double> weights(static_cast<size_t>(width));
    std::vector<Rgb> colours(static_cast<size_t>(width));
    std::vector<float> sumR(static_cast<size_t>(width));
    std::vector<float> sumG(static_cast<size_t>(width));
    std::vector<float> sumB(static_cast<size_t>(width));
    std::vector<float> sumWeight(static_cast<size_t>(width));

    for (int row = 0; row < height; ++row) {
        checkLoadWanted();
        const double y = double(row) / (height - 1);
        std::fill(sumR.begin(), sumR.end(), 0.0f);
        std::fill(sumG.begin(), sumG.end(), 0.0f);
        std::fill(sumB.begin(), sumB.end(), 0.0f);
        std::fill(sumWeight.begin(), sumWeight.end(), 0.0f);
        for (int index = 0; index < surface.getLayerCount(); ++index) {
            const CountedPtr<Layer> layer = surface.getLayer(index);
            const CountedPtr<Function2D<double>> weight = layer->getWeightFunction();
            const CountedPtr<Function2D<Rgb>> colour = layer->getColorFunction();
            // A layer lacking either function adds neither colour nor weight, so it does not
            // darken the others.
            if (!weight || !colour)
                continue;
            // Cleared for each layer, since a weight function that returns early would otherwise
            // hand this layer the weights of the one before.
            std::fill(weights.begin(), weights.end(), 0.0);
            weight->evaluateRow(0.0, 1.0, y, stepX, stepY, weights);
            colour->evaluateRow(0.0, 1.0, y, stepX, stepY, colours);
            for (int i = 0; i < width; ++i) {
                const float w = static_cast<float>(weights[i]);
                sumR[i] += static_cast<float>(colours[i].r) * w;
                sumG[i] += static_cast<float>(colours[i].g) * w;
                sumB[i] += static_cast<float>(colours[i].b) * w;
                sumWeight[i] += w;
            }
        }
        for (int i = 0; i < width; ++i) {
            // Where no layer covers the ground it stays black.
            if (sumWeight[i] == 0.0f) {
                putRgba(image.get(), i, row, 0, 0, 0, 255);
                continue;
            }
            // Dividing by the sum makes the result an average even where the weights do not add up
            // to 1: pure red at 0.6 and pure blue at 0.2 give red 0.6 / 0.8 = 0.75, stored as 191,
            // and blue 0.25, stored as 63.
            putRgba(image.get(), i, row, toByte(sumR[i] / sumWeight[i]), toByte(sumG[i] / sumWeight[i]),
                    toByte(sumB[i] / sumWeight[i]), 255);
        }
    }
    return image.release();
}

std::vector<SurfaceLayerPtr> orderDetailLayers(const TerrainSurface& surface)
{
    // Positions in this list decide the channels. They need not match the layer indices of the
    // surface, because layers without a tile or a weight function are dropped.
    std::vector<SurfaceLayerPtr> ordered;
    for (int index = 0; index < surface.getLayerCount(); ++index) {
        const SurfaceLayerPtr layer = surface.getLayer(index);
        if (layer->getTile() && layer->getWeightFunction())
            ordered.push_back(layer);
    }
    // Compares the size in metres first and the size in pixels after it. Equal tiles compare as
    // false both ways, which the sort requires.
    const auto finer = [](const SurfaceLayerPtr& a, const SurfaceLayerPtr& b) {
        const TileImage& ta = *a->getTile();
        const TileImage& tb = *b->getTile();
        if (ta.getMetresWidth() != tb.getMetresWidth())
            return ta.getMetresWidth() < tb.getMetresWidth();
        if (ta.getMetresHeight() != tb.getMetresHeight())
            return ta.getMetresHeight() < tb.getMetresHeight();
        if (ta.getPixelWidth() != tb.getPixelWidth())
            return ta.getPixelWidth() < tb.getPixelWidth();
        return ta.getPixelHeight() < tb.getPixelHeight();
    };
    // Stable, so layers with equal tiles keep the order of the map and get the same channels on
    // every load.
    std::stable_sort(ordered.begin(), ordered.end(), finer);
    return ordered;
}

SDL_Surface* buildMixSurface(const std::vector<SurfaceLayerPtr>& ordered, int width, int height)
{
    if (width <= 1 || height <= 1 || ordered.empty())
        return nullptr;
    SurfaceHolder image(createTerrainSurface(width, height));
    if (!image)
        return nullptr;

    const int count = static_cast<int>(ordered.size());
    // One row for each layer, because the sum over all of them must be known before the first
    // channel can be scaled.
    std::vector<std::vector<double>> weights(ordered.size(), std::vector<double>(static_cast<size_t>(width)));
    for (int row = 0; row < height; ++row) {
        checkLoadWanted();
        mixRow(ordered, row, width, height, weights);
        for (int i = 0; i < width; ++i) {
            double sum = 0.0;
            double extra = 0.0;
            for (int j = 0; j < count; ++j) {
                sum += weights[j][i];
                // Layers beyond the four channels are shared out equally among them.
                if (j >= kChannels)
                    extra += weights[j][i];
            }
            // With five layers of weight 1 the sum is 5 and the fifth adds 0.25 to each channel.
            // The scale is 51, so each channel becomes 1.25 * 51 = 63.75, stored as 63, about a
            // quarter of 255.
            extra /= kChannels;
            // Where no layer has any weight the scale is 0, which avoids the division and leaves
            // the four channels at 0.
            const double scale = sum == 0.0 ? 0.0 : 255.0 / sum;
            int channel[kChannels] = {0, 0, 0, 0};
            for (int j = 0; j < kChannels && j < count; ++j) {
                // The cast cuts off the fraction, so the 0.1 keeps a product such as 254.9999 from
                // falling to 254.
                const int value = static_cast<int>((weights[j][i] + extra) * scale + 0.1);
                channel[j] = std::min(std::max(value, 0), 255);
            }
            // The first three channels are stored in the upper half, so 0 becomes 127, and the
            // fourth keeps its full range. buildDetailSurface packs its grey levels the same way,
            // so the two must be changed together.
            putRgba(image.get(), i, row, upperHalf(channel[0]), upperHalf(channel[1]), upperHalf(channel[2]),
                    channel[3]);
        }
    }
    return image.release();
}

SDL_Surface* buildDetailSurface(const std::vector<SurfaceLayerPtr>& ordered, std::pair<double, double>& tileSize)
{
    // Layers after the fourth have no detail of their own; in the mix map their weight goes to the
    // first four.
    const int count = std::min(static_cast<int>(ordered.size()), kChannels);
    if (count == 0)
        return nullptr;
    std::vector<CountedPtr<TileImage>> tiles;
    for (int j = 0; j < count; ++j)
        tiles.push_back(ordered[j]->getTile());

    // All channels repeat together, so all tiles must cover the same ground.
    const double periodWidth = tiles[0]->getMetresWidth();
    const double periodHeight = tiles[0]->getMetresHeight();
    int width = 0;
    int height = 0;
    for (const CountedPtr<TileImage>& tile : tiles) {
        // An exact comparison, so even a tiny difference in metres gives up the whole detail
        // texture. Pixel sizes may differ, as they are evened out below.
        if (tile->getMetresWidth() != periodWidth || tile->getMetresHeight() != periodHeight) {
            gLog.error() << "Wrong terrain tileset - try to make periods of all tiles equal." << std::endl;
            return nullptr;
        }
        // Width and height are taken separately, so tiles of 256x128 and 128x256 pixels give a
        // texture of 256x256.
        width = std::max(width, tile->getPixelWidth());
        height = std::max(height, tile->getPixelHeight());
    }
    SurfaceHolder image(createTerrainSurface(width, height));
    if (!image) {
        gLog.debug() << "Terrain detail textures were not been created (invalid SDL surface)!" << std::endl;
        return nullptr;
    }
    // Set before the scaling, which can still fail, so the value counts only when a surface is
    // returned.
    tileSize = std::make_pair(periodWidth, periodHeight);

    // Tiles of another size are brought to the detail size; the rest are read as they are.
    std::vector<SurfaceHolder> scaled(tiles.size());
    // Borrowed pointers: an entry is either the layer's own tile or the copy held in scaled, which
    // must live as long as this list is used.
    std::vector<SDL_Surface*> sources(tiles.size());
    for (size_t j = 0; j < tiles.size(); ++j) {
        SDL_Surface* const tile = tiles[j]->getSurface();
        sources[j] = tile;
        if (tile->w == width && tile->h == height)
            continue;
        // Nothing is locked yet, so the plain check is enough here; once the sources are locked,
        // stayWantedWith() has to be used.
        checkLoadWanted();
        scaled[j].reset(zoomSurface(tile, double(width) / tile->w, double(height) / tile->h, SMOOTHING_OFF));
        if (!scaled[j]) {
            gLog.debug() << "Can not scale surface to size " << width << "x" << height << "!" << std::endl;
            return nullptr;
        }
        sources[j] = scaled[j].get();
    }

    // Locked once around the whole loop, because getPixel reads the pixels for every channel of
    // every output pixel.
    for (SDL_Surface* source : sources)
        SDL_LockSurface(source);
    for (int y = 0; y < height; ++y) {
        // Asked at row 0 and then every 64 rows, which keeps the check cheap next to the pixel
        // work.
        if (y % 64 == 0)
            stayWantedWith(sources);
        for (int x = 0; x < width; ++x) {
            // With fewer than four tiles the spare channels stay at 255, which upperHalf leaves at
            // 255.
            int grey[kChannels] = {255, 255, 255, 255};
            for (size_t j = 0; j < sources.size(); ++j) {
                SDL_Surface* const source = sources[j];
                // A rescale may miss the size by a pixel; the last one repeats.
                Uint8 r = 0, g = 0, b = 0, a = 0;
                getPixel(source, std::min(x, source->w - 1), std::min(y, source->h - 1), r, g, b, a);
                grey[j] = greyLevel(r, g, b);
            }
            // Channel j comes from ordered[j], the layer whose weight buildMixSurface puts in
            // channel j.
            putRgba(image.get(), x, y, upperHalf(grey[0]), upperHalf(grey[1]), upperHalf(grey[2]), grey[3]);
        }
    }
    for (SDL_Surface* source : sources)
        SDL_UnlockSurface(source);
    return image.release();
}

bool createVisualTerrain(Landscape& landscape, const MapParams& map)
{
    try {
        std::unique_ptr<TerrainGeoMipMap> made(new (std::nothrow) TerrainGeoMipMap);
        if (!made) {
            gLog.debug() << "Failed to create new terrain." << std::endl;
            return false;
        }
        // Taken before the move empties made. From here the landscape has the terrain, and the
        // later failures in this function do not take it back.
        TerrainGeoMipMap* const terrain = made.get();
        landscape.setTerrain(std::move(made));
        if (!loadTerrainHeightmap(terrain, map)) {
            gLog.debug() << "Common terrain initialization failed!" << std::endl;
            return false;
        }
        addSurfaceLayers(*terrain, map.terrain);

        // The texture steps report no result: a texture that could not be made is logged at most,
        // and the terrain is still built without it.
        makeLightmap(*terrain, map.terrain);
        makeGlobalTexture(*terrain, map.terrain);
        const std::vector<SurfaceLayerPtr> ordered = orderDetailLayers(*terrain->getSurface());
        makeMixMap(*terrain, ordered, map.terrain);
        makeDetailTexture(*terrain, ordered);

        // The last chance to abandon the load before build() starts.
        checkLoadWanted();
        terrain->build();
        return true;
    } catch (const LoadAbandoned&) {
        // Has to stand before the catch-all, since handlers are tried in order. Otherwise an
        // abandoned load would come back as an ordinary false, like other exceptions do.
        throw;
    } catch (...) {
        gLog.debug() << "Can't cast TerrainBase to VisualTerrain." << std::endl;
        return false;
    }
}
