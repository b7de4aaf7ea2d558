#pragma once

#include "foundation/GLVector3.h"
#include "foundation/RefCounter.h"

// Shapes that hierarchy nodes place: boxes and spheres in both programs, triangle meshes in
// the client only. One shape may be used by several nodes and by every copy of a model.
namespace gobj {

class Box;
class Sphere;
class TriMesh;
class GraphicalRepresentation; // the client's compiled drawing of a shape

class Visitor {
public:
    virtual ~Visitor();
    virtual void visitBox(Box* box);
    virtual void visitSphere(Sphere* sphere);
    virtual void visitTriMesh(TriMesh* mesh);
};

class GeometryObject : public RefCounter {
public:
    ~GeometryObject() override;

    // At count zero: the client first frees the drawing, then a heap object deletes itself.
    void release() override;
    virtual void accept(Visitor& visitor) = 0;
    // The box around the shape in its own frame.
    virtual void getBoundingBox(GLVector3<double>& centre, GLVector3<double>& halfSizes) const = 0;

    // The bounding box, computed on first use and kept.
    const GLVector3<double>& getBoundingBoxCentre();
    const GLVector3<double>& getBoundingBoxHalfSizes();

    GraphicalRepresentation* getGraphicalRepresentation() const { return mGraphicalRepresentation; }
    // The object owns the representation from then on (client only); a representation it
    // held before is the caller's to free.
    void setGraphicalRepresentation(GraphicalRepresentation* representation);

private:
    void ensureBoundingBox();

    GLVector3<double> mBoxCentre;
    GLVector3<double> mBoxHalfSizes;
    bool mBoxValid = false;
    GraphicalRepresentation* mGraphicalRepresentation = nullptr;
};

// A box standing on z = 0 of its frame, centred in x and y.
class Box : public GeometryObject {
public:
    Box() = default;
    Box(double width, double length, double height);

    void accept(Visitor& visitor) override;
    void getBoundingBox(GLVector3<double>& centre, GLVector3<double>& halfSizes) const override;

    // Sizes along x, y and z.
    double getWidth() const { return mWidth; }
    double getLength() const { return mLength; }
    double getHeight() const { return mHeight; }

private:
    double mWidth = 1.0;
    double mLength = 1.0;
    double mHeight = 1.0;
};

// A sphere centred on the origin of its frame.
class Sphere : public GeometryObject {
public:
    Sphere() = default;
    explicit Sphere(double radius);

    void accept(Visitor& visitor) override;
    void getBoundingBox(GLVector3<double>& centre, GLVector3<double>& halfSizes) const override;

    double getRadius() const { return mRadius; }

private:
    double mRadius = 1.0;
};

} // namespace gobj
