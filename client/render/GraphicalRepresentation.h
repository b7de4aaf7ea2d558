#pragma once

namespace hna {
class Material;
}

namespace gobj {

class GeometryObject;

// The drawable form of one shape, made once when its model is loaded and owned by the shape.
class GraphicalRepresentation {
public:
    virtual ~GraphicalRepresentation() = default;
    // The material only tells which texture-coordinate channel feeds which texture unit.
    virtual bool compile(GeometryObject* object, hna::Material* material) = 0;
    virtual bool isValid() = 0;
    virtual void release() = 0;
    virtual void draw() = 0;
};

} // namespace gobj
