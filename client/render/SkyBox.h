#pragma once

#include "client/render/Texture.h"

#include <array>

// The map's sky: a cube of side 20 about the eye, turned with the camera but never moved by
// it, drawn first and without depth so that everything after it lies in front.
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
