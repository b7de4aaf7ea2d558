#pragma once

// Attributes that hierarchy nodes carry besides their geometry (transformations, materials).
namespace hna {

class Attribute;
class Transformation;
class Material; // the client's drawing material

class AttrVisitor {
public:
    virtual ~AttrVisitor();
    virtual void visitTransformation(Transformation* transformation);
    virtual void visitMaterial(Material* material);
};

// A node attribute. Cloning a node copies the attributes that are not shared and lets the
// clone use the shared ones together with the source.
class Attribute {
public:
    virtual ~Attribute();
    virtual void accept(AttrVisitor& visitor);
    virtual Attribute* clone() const;
    virtual bool isShared() const;
};

} // namespace hna
