#pragma once

#include "client/render/Texture.h"

#include <array>

// The map's sky: a cube of side 20 about the eye, turned with the camera but never moved by
// it. It lies at the far end of the depth range and writes no depth: drawn after the solid
// scene it fills only the pixels nothing else covered (a software renderer then textures
// each pixel once, not twice), and drawn first it still lies behind everything after it.
class SkyboxRenderer {
public:
    // Face slots.
    enum Face { kLeft = 0, kFront, kRight, kBack, kTop, kBottom, kFaceCount };

    SkyboxRenderer() = default;

    void setFace(int slot, const TextureRef& texture);
    TextureRef getFace(int slot) const;
    void draw();

private:
    std::array<TextureRef, kFaceCount> mFaces;
};
