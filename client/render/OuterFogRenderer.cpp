#include "client/render/OuterFogRenderer.h"

#include "model/TerrainBase.h"

#include <GL/glew.h>

namespace {

// Four quads covering -1..2 in x and y without the map square 0..1.
const GLfloat kRingCorners[16][2] = {
    {-1, 0}, {-1, -1}, {2, -1}, {2, 0}, // south
    {-1, 1}, {2, 1}, {2, 2}, {-1, 2},   // north
    {0, 0}, {0, 1}, {-1, 1}, {-1, 0},   // west
    {1, 0}, {2, 0}, {2, 1}, {1, 1},     // east
};

} // namespace

OuterFogRenderer::OuterFogRenderer(const TerrainBase* terrain, int ringCount, float ringStep)
    : mTerrain(terrain)
    , mRingCount(ringCount)
    , mRingStep(ringStep)
{
}

float OuterFogRenderer::ringAlpha(int ring)
{
    return static_cast<float>(ring) / static_cast<float>(ring + 1);
}

void OuterFogRenderer::render()
{
    if (!mTerrain)
        return;
    glPushMatrix();
    // x and y run from 0 to 1 over the map square; z counts height bytes.
    glScaled((mTerrain->getGridWidth() - 1) * mTerrain->getSpacingX(),
             (mTerrain->getGridHeight() - 1) * mTerrain->getSpacingY(), mTerrain->getHeightScale());
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE_MINUS_CONSTANT_ALPHA, GL_CONSTANT_ALPHA);
    for (int ring = 1; ring <= mRingCount + 1; ++ring) {
        const GLfloat z = -mRingCount * mRingStep + (ring - 1) * mRingStep;
        glBlendColor(0.0f, 0.0f, 0.0f, ringAlpha(ring));
        glBegin(GL_QUADS);
        for (const GLfloat* corner : kRingCorners)
            glVertex3f(corner[0], corner[1], z);
        glEnd();
    }
    glPopMatrix();
    glDisable(GL_BLEND);
}
