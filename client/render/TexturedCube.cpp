#include "client/render/TexturedCube.h"

#include <GL/gl.h>

namespace {

struct CubeCorner {
    GLfloat x, y, z;
    GLfloat s, t;
};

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

} // namespace

void drawTexturedCube()
{
    glBegin(GL_QUADS);
    for (const CubeFace& face : kCubeFaces) {
        glNormal3fv(face.normal);
        for (const CubeCorner& corner : face.corners) {
            glTexCoord2f(corner.s, corner.t);
            glVertex3f(corner.x, corner.y, corner.z);
        }
    }
    glEnd();
}
