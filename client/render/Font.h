#pragma once

#include <string>

// A font the client draws its own texts with (console, HUD, messages, loading screen,
// names over tanks). Texts are UTF-8; 2D positions are screen pixels from the bottom left,
// 3D positions and sizes are world units.
class Font {
public:
    // Alignments of print: at the point, centred both ways, centred horizontally, right-aligned.
    enum Alignment { kLeft = 0, kCentred = 1, kCentredBoth = 2, kCentredHorizontally = 3, kRight = 4 };

    virtual ~Font() = default;
    virtual void print(const std::string& text, int x, int y, int alignment);
    virtual void print2D(const std::string& text, int x, int y) = 0;
    // A black copy one pixel right and down, then the text in the colour.
    virtual void printShadow(const std::string& text, int x, int y, float r, float g, float b, int alignment);
    // Upright in the vertical plane along the horizontal direction (dx, dy), centred on the point.
    virtual void print3D(const std::string& text, double x, double y, double z, double scale, double dx, double dy,
                         bool doubleSided) = 0;
    // As print3D, turned to face the active camera.
    virtual void print3DFacing(const std::string& text, double x, double y, double z, double scale);
    virtual int getWidth(const std::string& text) = 0;
    virtual int getHeight() = 0;
    // Forgets the rendered texts that were not used since the previous cleaning.
    virtual void cleanCache() {}
    virtual int getCharWidth() = 0;
};
