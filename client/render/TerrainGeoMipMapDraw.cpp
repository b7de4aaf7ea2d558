// Drawing the geomipmapped terrain with OpenGL: the texture units and their combiners, and
// the primitives of TerrainGeoMipMap.cpp sent as immediate-mode strips and fans.

#include "client/render/TerrainGeoMipMap.h"

#include "client/app/VideoScreen.h"
#include "client/render/Camera.h"
#include "client/render/Frustum.h"
#include "client/render/Texture.h"

#include <GL/glew.h>
#include <SDL.h>

#include <vector>

namespace {

GLenum glPrimitive(TerrainPrimitiveSink::Primitive primitive)
{
    switch (primitive) {
    case TerrainPrimitiveSink::Primitive::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    case TerrainPrimitiveSink::Primitive::TriangleFan:
        return GL_TRIANGLE_FAN;
    case TerrainPrimitiveSink::Primitive::Triangles:
        break;
    }
    return GL_TRIANGLES;
}

// Draws the ground as it comes; skirts are kept aside and drawn afterwards with a texturing
// of their own (drawSkirts).
class OpenGLSink : public TerrainPrimitiveSink {
public:
    void begin(Primitive primitive) override
    {
        if (mInSkirts)
            mSkirts.push_back({glPrimitive(primitive), {}});
        else
            glBegin(glPrimitive(primitive));
    }
    void vertex(float x, float y, float z) override
    {
        if (mInSkirts)
            mSkirts.back().vertices.insert(mSkirts.back().vertices.end(), {x, y, z});
        else
            glVertex3f(x, y, z);
    }
    void end() override
    {
        if (!mInSkirts)
            glEnd();
    }
    void cullFrontFaces(bool front) override { glCullFace(front ? GL_FRONT : GL_BACK); }
    void skirts(bool on) override { mInSkirts = on; }

    const std::vector<TerrainGeoMipMap::SkirtShape>& skirtShapes() const { return mSkirts; }

private:
    bool mInSkirts = false;
    std::vector<TerrainGeoMipMap::SkirtShape> mSkirts;
};

// A texture that is there to be bound: a failed image is cached with id 0 and counts as none.
const Texture* usableTexture(const TextureRef& reference)
{
    if (!reference)
        return nullptr;
    const Texture* const texture = reference->getPayload();
    return texture && texture->id != 0 ? texture : nullptr;
}

// One texture unit as the terrain uses it; remembers the unit's environment mode so that
// it can be given back afterwards.
class TerrainUnit {
public:
    // Binds the texture on the unit with generated coordinates that run over 0..planeS x
    // (W - 1) samples in x and 0..planeT x (H - 1) in y.
    void setUp(GLenum unit, const Texture& texture, GLint wrap, const GLfloat planeS[4], const GLfloat planeT[4])
    {
        mUnit = unit;
        mUsed = true;
        glActiveTexture(unit);
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mSavedMode);
        bindTexture(texture.id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glTexGenfv(GL_S, GL_OBJECT_PLANE, planeS);
        glTexGenfv(GL_T, GL_OBJECT_PLANE, planeT);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glEnable(GL_TEXTURE_2D);
    }

    void restore()
    {
        if (!mUsed)
            return;
        glActiveTexture(mUnit);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mSavedMode);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        mUsed = false;
    }

private:
    GLenum mUnit = GL_TEXTURE0;
    GLint mSavedMode = GL_MODULATE;
    bool mUsed = false;
};

void setCombine(GLenum rgbFunction)
{
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, rgbFunction);
}

void setRgbSource(int index, GLenum source, GLenum operand)
{
    glTexEnvi(GL_TEXTURE_ENV, index == 0 ? GL_SOURCE0_RGB : GL_SOURCE1_RGB, source);
    glTexEnvi(GL_TEXTURE_ENV, index == 0 ? GL_OPERAND0_RGB : GL_OPERAND1_RGB, operand);
}

void setAlphaSource(int index, GLenum source, GLenum operand)
{
    glTexEnvi(GL_TEXTURE_ENV, index == 0 ? GL_SOURCE0_ALPHA : GL_SOURCE1_ALPHA, source);
    glTexEnvi(GL_TEXTURE_ENV, index == 0 ? GL_OPERAND0_ALPHA : GL_OPERAND1_ALPHA, operand);
}

} // namespace

int currentScreenHeight()
{
    if (gVideoScreen)
        return gVideoScreen->getHeight();
    // A window opened without the client's screen object (tools, tests).
    const SDL_Surface* const window = SDL_GetVideoSurface();
    return window ? window->h : 0;
}

void TerrainGeoMipMap::update(const Camera& camera)
{
    // The frustum is tested in heightmap units: a point there is tested like its world point.
    Frustum local = camera.getFrustum();
    GLMatrix<double> scale;
    scale.at(0, 0) = mSpacingX;
    scale.at(1, 1) = mSpacingY;
    scale.at(2, 2) = mHeightScale;
    local.transform(scale);
    mLocalFrustum = local;
    chooseLevels(camera.getEye(), [this](const GLVector3<double>& half, const GLVector3<double>& centre) {
        return mLocalFrustum.testBox(half, centre);
    });
}

void TerrainGeoMipMap::render()
{
    // Only the screen is needed, so the terrain also draws in tools without the application.
    if (gVideoScreen)
        gVideoScreen->resetTextureUnits();
    // The reset leaves unit 0 as the last drawing left it (the sky box textures it); the
    // terrain enables exactly the units it sets up.
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glColor3f(1.0f, 1.0f, 1.0f);

    const Texture* const global = usableTexture(mGlobalTexture);
    const Texture* lightmap = usableTexture(mLightmap);
    const Texture* detail = mDetailTextures.size() == 1 ? usableTexture(mDetailTextures[0]) : nullptr;
    const Texture* mix = mMixMaps.size() == 1 ? usableTexture(mMixMaps[0]) : nullptr;
    bool detailCase = detail && mix && mDetailTileSizes.size() == 1;

    GLenum unitGlobal = GL_TEXTURE2;
    GLenum unitLight = GL_TEXTURE3;
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    if (units == 1) {
        unitGlobal = GL_TEXTURE0;
        lightmap = nullptr;
        detailCase = false;
    } else if (units == 2 || units == 3) {
        unitGlobal = GL_TEXTURE0;
        unitLight = GL_TEXTURE1;
        detailCase = false;
    }

    // Texture coordinates from the vertices in heightmap units: 0..1 over the whole grid.
    const GLfloat planeS[4] = {static_cast<GLfloat>(1.0 / (mWidth - 1)), 0, 0, 0};
    const GLfloat planeT[4] = {0, static_cast<GLfloat>(1.0 / (mHeight - 1)), 0, 0};
    const auto scaled = [](const GLfloat plane[4], double factor, GLfloat out[4]) {
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<GLfloat>(plane[i] * factor);
    };

    TerrainUnit detailUnit;
    TerrainUnit mixUnit;
    TerrainUnit globalUnit;
    TerrainUnit lightUnit;
    GLfloat s[4];
    GLfloat t[4];
    if (detailCase) {
        // The detail texture repeats once every tile size in world units.
        const std::pair<double, double>& tile = mDetailTileSizes[0];
        scaled(planeS, detail->s * (mWidth - 1) * mSpacingX / tile.first, s);
        scaled(planeT, detail->t * (mHeight - 1) * mSpacingY / tile.second, t);
        detailUnit.setUp(GL_TEXTURE0, *detail, GL_MIRRORED_REPEAT, s, t);
        // Each of the first three layers' detail weighted by its mix channel, summed.
        setCombine(GL_DOT3_RGB);
        setRgbSource(0, GL_TEXTURE1, GL_SRC_COLOR);
        setRgbSource(1, GL_TEXTURE0, GL_SRC_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
        setAlphaSource(0, GL_TEXTURE1, GL_SRC_ALPHA);
        setAlphaSource(1, GL_TEXTURE0, GL_SRC_ALPHA);

        scaled(planeS, mix->s, s);
        scaled(planeT, mix->t, t);
        mixUnit.setUp(GL_TEXTURE1, *mix, GL_CLAMP_TO_EDGE, s, t);
        // ... plus the fourth layer's detail times its weight.
        setCombine(GL_ADD);
        setRgbSource(0, GL_PREVIOUS, GL_SRC_COLOR);
        setRgbSource(1, GL_PREVIOUS, GL_SRC_ALPHA);
    }
    if (global) {
        scaled(planeS, global->s, s);
        scaled(planeT, global->t, t);
        globalUnit.setUp(unitGlobal, *global, GL_CLAMP_TO_EDGE, s, t);
        if (detailCase) {
            setCombine(GL_ADD_SIGNED);
            setRgbSource(0, unitGlobal, GL_SRC_COLOR);
            setRgbSource(1, GL_PREVIOUS, GL_ONE_MINUS_SRC_COLOR);
        } else {
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        }
    }
    if (lightmap) {
        scaled(planeS, lightmap->s, s);
        scaled(planeT, lightmap->t, t);
        lightUnit.setUp(unitLight, *lightmap, GL_CLAMP_TO_EDGE, s, t);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glScaled(mSpacingX, mSpacingY, mHeightScale);
    OpenGLSink sink;
    emitTerrain(sink);

    globalUnit.restore();
    lightUnit.restore();
    mixUnit.restore();
    detailUnit.restore();
    glActiveTexture(GL_TEXTURE0);

    drawSkirts(sink.skirtShapes());
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// The skirts are the cut faces of the ground at the map's border. Texture coordinates from x
// and y alone would stretch each border texel down the whole face into streaks, so the faces
// get the detail texture (or the global one) running along the border and down the height,
// tinted like earth, in world-sized tiles. Drawn in heightmap units like the ground.
void TerrainGeoMipMap::drawSkirts(const std::vector<SkirtShape>& shapes) const
{
    if (shapes.empty())
        return;
    const Texture* texture = mDetailTextures.empty() ? nullptr : usableTexture(mDetailTextures[0]);
    double tile = mDetailTileSizes.empty() ? 0.0 : mDetailTileSizes[0].first;
    if (!texture) {
        texture = usableTexture(mGlobalTexture);
        tile = 0.0;
    }
    if (tile <= 0.0)
        tile = 40.0;
    TerrainUnit unit;
    if (texture) {
        const GLfloat along[4] = {static_cast<GLfloat>(texture->s * mSpacingX / tile),
                                  static_cast<GLfloat>(texture->s * mSpacingY / tile), 0, 0};
        const GLfloat down[4] = {0, 0, static_cast<GLfloat>(texture->t * mHeightScale / tile), 0};
        unit.setUp(GL_TEXTURE0, *texture, GL_MIRRORED_REPEAT, along, down);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    glColor3f(0.56f, 0.46f, 0.36f);
    for (const SkirtShape& shape : shapes) {
        glBegin(shape.mode);
        for (size_t i = 0; i + 2 < shape.vertices.size(); i += 3)
            glVertex3f(shape.vertices[i], shape.vertices[i + 1], shape.vertices[i + 2]);
        glEnd();
    }
    glColor3f(1.0f, 1.0f, 1.0f);
    unit.restore();
    glActiveTexture(GL_TEXTURE0);
}
