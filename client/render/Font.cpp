/*
 * Places text on top of the subclass's print2D and print3D: an alignment becomes a shifted start
 * point, a shadow a second print, and facing text takes its direction from the active camera.
 */
#include "client/render/Font.h"

#include "client/render/Camera.h"

#include <GL/glew.h>

#include <cmath>

void Font::print(const std::string& text, int x, int y, int alignment)
{
    switch (alignment) {
    case kLeft:
        print2D(text, x, y);
        break;
    case kCentred:
    case kCentredBoth:
        print2D(text, x - getWidth(text) / 2, y - getHeight() / 2);
        break;
    case kCentredHorizontally:
        print2D(text, x - getWidth(text) / 2, y);
        break;
    case kRight:
        print2D(text, x - getWidth(text), y);
        break;
    default:
        break;
    }
}

void Font::printShadow(const std::string& text, int x, int y, float r, float g, float b, int alignment)
{
    glColor3f(0.0f, 0.0f, 0.0f);
    print(text, x + 1, y - 1, alignment);
    glColor3f(r, g, b);
    print(text, x, y, alignment);
}

void Font::print3DFacing(const std::string& text, double x, double y, double z, double scale)
{
    const Camera* const camera = cameraContext().getActiveCamera();
    if (!camera) {
        print3D(text, x, y, z, scale, 1.0, 0.0, true);
        return;
    }
    float dx = static_cast<float>(x - camera->getEye().x);
    float dy = static_cast<float>(y - camera->getEye().y);
    const float length = std::sqrt(dx * dx + dy * dy);
    // Straight above or below the eye there is no horizontal direction to face, so nothing is
    // printed.
    if (length == 0.0f)
        return;
    dx /= length;
    dy /= length;
    // Seen from the eye, (-dy, dx) runs right to left: for a text due +x it is (0, 1). The side
    // that reads correctly is therefore the back, which needs doubleSided.
    print3D(text, x, y, z, scale, -dy, dx, true);
}
