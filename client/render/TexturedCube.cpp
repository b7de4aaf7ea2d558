/*
 * Sends a cube and a sphere to OpenGL vertex by vertex, the cube from a constant table and the
 * sphere from polar coordinates. Both pass their texture coordinates through sendTexCoord, so that
 * several texture units can share one mapping.
 */
#include "client/render/TexturedCube.h"

#include <GL/glew.h>
#include <cmath>

namespace {

struct CubeCorner {
    GLfloat x, y, z;
    GLfloat s, t;
};

// The corners run counter-clockwise seen from outside, which culling relies on; reordering them
// would turn a face inside out.
struct CubeFace {
    GLfloat normal[3];
    CubeCorner corners[4];
};

// Corner order and texture coordinates per face, as the box geometry of the models expects.
const CubeFace kCubeFaces[6] = {
    // front
    {{0, 0, 1}, {{-1, -1, 1, 0, 0}, {1, -1, 1, 1, 0}, {1, 1, 1, 1, 1}, {-1, 1, 1, 0, 1}}},
    // back
    {{0, 0, -1}, {{-1, -1, -1, 1, 0}, {-1, 1, -1, 1, 1}, {1, 1, -1, 0, 1}, {1, -1, -1, 0, 0}}},
    // top
    {{0, 1, 0}, {{-1, 1, -1, 0, 1}, {-1, 1, 1, 0, 0}, {1, 1, 1, 1, 0}, {1, 1, -1, 1, 1}}},
    // bottom
    {{0, -1, 0}, {{-1, -1, -1, 1, 1}, {1, -1, -1, 0, 1}, {1, -1, 1, 0, 0}, {-1, -1, 1, 1, 0}}},
    // right
    {{1, 0, 0}, {{1, -1, -1, 1, 0}, {1, 1, -1, 1, 1}, {1, 1, 1, 0, 1}, {1, -1, 1, 0, 0}}},
    // left
    {{-1, 0, 0}, {{-1, -1, -1, 0, 0}, {-1, -1, 1, 1, 0}, {-1, 1, 1, 1, 1}, {-1, 1, -1, 0, 1}}},
};

void sendTexCoord(const std::vector<GLenum>& units, GLfloat s, GLfloat t)
{
    for (const GLenum unit : units)
        glMultiTexCoord2f(unit, s, t);
}

} // namespace

void drawTexturedCube(const std::vector<GLenum>& moreUnits)
{
    glBegin(GL_QUADS);
    for (const CubeFace& face : kCubeFaces) {
        glNormal3fv(face.normal);
        for (const CubeCorner& corner : face.corners) {
            // glVertex3f takes over the current normal and texture coordinates, so these must be
            // set before it. The normal holds for all four corners.
            glTexCoord2f(corner.s, corner.t);
            sendTexCoord(moreUnits, corner.s, corner.t);
            glVertex3f(corner.x, corner.y, corner.z);
        }
    }
    glEnd();
}

void drawTexturedSphere(double radius, int slices, int stacks, const std::vector<GLenum>& units)
{
    // Stack i runs from the polar angle pi i / stacks (0 at +z) to pi (i + 1) / stacks.
    for (int i = 0; i < stacks; ++i) {
        const double top = M_PI * i / stacks;
        const double bottom = M_PI * (i + 1) / stacks;
        glBegin(GL_QUAD_STRIP);
        for (int j = 0; j <= slices; ++j) {
            // The last column reuses angle 0 so that the seam closes without rounding gaps, while
            // s still reaches 1 there.
            const double around = 2.0 * M_PI * (j == slices ? 0 : j) / slices;
            const GLfloat s = static_cast<GLfloat>(j) / slices;
            for (const double polar : {top, bottom}) {
                const GLfloat nx = static_cast<GLfloat>(std::sin(polar) * std::cos(around));
                const GLfloat ny = static_cast<GLfloat>(std::sin(polar) * std::sin(around));
                const GLfloat nz = static_cast<GLfloat>(std::cos(polar));
                glNormal3f(nx, ny, nz);
                // With 4 stacks, stack 1 spans the polar angles pi/4 to pi/2, so t goes from 0.75
                // down to 0.5.
                sendTexCoord(units, s, static_cast<GLfloat>(1.0 - polar / M_PI));
                glVertex3f(static_cast<GLfloat>(radius * nx), static_cast<GLfloat>(radius * ny),
                           static_cast<GLfloat>(radius * nz));
            }
        }
        glEnd();
    }
}
