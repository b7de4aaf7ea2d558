#pragma once

#include "client/render/TerrainGeoMipMap.h"
#include "model/TerrainBase.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// A terrain of the given grid whose samples the test sets; one cell is one world unit in x
// and y unless other spacings are given, and one height byte is about one world unit.
template <typename Base>
class TestTerrain : public Base {
public:
    TestTerrain(int width, int height, double spacingX = 1.0, double spacingY = 1.0)
    {
        this->allocateHeights(width, height);
        this->setScale((width - 1) * spacingX, (height - 1) * spacingY, 255.0);
    }
    void set(int x, int y, int value) { this->mSamples[size_t(y) * this->mWidth + x] = uint8_t(value); }
    void fill(const std::function<int(int, int)>& height)
    {
        for (int y = 0; y < this->mHeight; ++y)
            for (int x = 0; x < this->mWidth; ++x)
                set(x, y, height(x, y));
    }
};

using TestGeoMipMap = TestTerrain<TerrainGeoMipMap>;

// Keeps every primitive the terrain sends.
class RecordingSink : public TerrainPrimitiveSink {
public:
    struct Shape {
        Primitive primitive;
        std::vector<std::array<float, 3>> vertices;
    };

    void begin(Primitive primitive) override { shapes.push_back({primitive, {}}); }
    void vertex(float x, float y, float z) override { shapes.back().vertices.push_back({x, y, z}); }
    void end() override {}

    int triangles() const
    {
        int count = 0;
        for (const Shape& shape : shapes) {
            const int vertices = static_cast<int>(shape.vertices.size());
            count += shape.primitive == Primitive::Triangles ? vertices / 3 : std::max(0, vertices - 2);
        }
        return count;
    }

    std::vector<Shape> shapes;
};
