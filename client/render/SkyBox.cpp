#include "client/render/SkyBox.h"

#include "client/app/VideoScreen.h"

#include <GL/glew.h>

namespace {

struct SkyCorner {
    GLfloat x, y, z;
};

// Each face's corners in drawing order, taking the texture coordinates (0, 0), (0, t),
// (s, t) and (s, 0) of the face texture's used fractions. The images are uploaded without
// flipping, so t = 0 is the image's top row: the side faces show their top at z = 10.
const SkyCorner kFaceCorners[SkyboxRenderer::kFaceCount][4] = {
    {{-10, -10, 10}, {-10, -10, -10}, {-10, 10, -10}, {-10, 10, 10}}, // left, x = -10
    {{-10, 10, 10}, {-10, 10, -10}, {10, 10, -10}, {10, 10, 10}},     // front, y = 10
    {{10, 10, 10}, {10, 10, -10}, {10, -10, -10}, {10, -10, 10}},     // right, x = 10
    {{10, -10, 10}, {10, -10, -10}, {-10, -10, -10}, {-10, -10, 10}}, // back, y = -10
    {{-10, -10, 10}, {-10, 10, 10}, {10, 10, 10}, {10, -10, 10}},     // top, z = 10
    {{-10, 10, -10}, {-10, -10, -10}, {10, -10, -10}, {10, 10, -10}}, // bottom, z = -10
};

void drawFace(int slot, const Texture& texture)
{
    const GLfloat s = texture.s;
    const GLfloat t = texture.t;
    const GLfloat coordinates[4][2] = {{0, 0}, {0, t}, {s, t}, {s, 0}};
    bindTexture(texture.id);
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; ++k) {
        const SkyCorner& corner = kFaceCorners[slot][k];
        glTexCoord2fv(coordinates[k]);
        glVertex3f(corner.x, corner.y, corner.z);
    }
    glEnd();
}

} // namespace

void SkyboxRenderer::setFace(int slot, const TextureRef& texture)
{
    if (slot >= 0 && slot < kFaceCount)
        mFaces[slot] = texture;
}

TextureRef SkyboxRenderer::getFace(int slot) const
{
    if (slot < 0 || slot >= kFaceCount)
        return TextureRef();
    return mFaces[slot];
}

void SkyboxRenderer::draw()
{
    glPushAttrib(GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_TRANSFORM_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT |
                 GL_ENABLE_BIT | GL_VIEWPORT_BIT);

    // The texture matrix pushed and popped below is unit 0's, whichever unit the drawing
    // before left active (the models' materials leave unit 1).
    glActiveTexture(GL_TEXTURE0);

    // The camera's rotation without its translation: the sky is always around the eye.
    GLdouble rotation[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, rotation);
    rotation[12] = rotation[13] = rotation[14] = 0.0;
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixd(rotation);

    if (gVideoScreen)
        gVideoScreen->resetTextureUnits();
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
    glDisable(GL_TEXTURE_GEN_Q);
    glPolygonMode(GL_FRONT, GL_FILL);
    glCullFace(GL_BACK);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    // Every sky pixel at the far end of the depth range: it passes where the cleared depth
    // is left and fails wherever anything was drawn.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthRange(1.0, 1.0);
    glDepthMask(GL_FALSE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);

    for (int slot = 0; slot < kFaceCount; ++slot) {
        if (mFaces[slot] && mFaces[slot]->getPayload())
            drawFace(slot, *mFaces[slot]->getPayload());
    }

    glPopMatrix();
    glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glPopAttrib();
}
