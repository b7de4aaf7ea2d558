#pragma once

#include "client/render/GraphicalRepresentation.h"
#include "model/GeometryObject.h"
#include "model/HierarchyNode.h"

#include <GL/glew.h>

namespace hna {
class Material;
}

namespace gobj {

// Emits the OpenGL geometry of one shape. The material, when given, only says which texture
// unit each texture-coordinate channel feeds (its unit map, filled by its apply).
class RenderVisitor : public Visitor {
public:
    explicit RenderVisitor(hna::Material* material);

    // The box spans -x/2..x/2, -y/2..y/2 and 0..z of its frame.
    void visitBox(Box* box) override;
    void visitSphere(Sphere* sphere) override;
    void visitTriMesh(TriMesh* mesh) override;

private:
    hna::Material* mMaterial;
};

// A shape compiled into one OpenGL display list, which holds geometry and texture
// coordinates only: the scene applies the material around every draw.
class GRepDisplayList : public GraphicalRepresentation {
public:
    GRepDisplayList() = default;
    GRepDisplayList(const GRepDisplayList&) = delete;
    GRepDisplayList& operator=(const GRepDisplayList&) = delete;
    ~GRepDisplayList() override;

    bool compile(GeometryObject* object, hna::Material* material) override;
    bool isValid() override;
    void release() override;
    void draw() override;

private:
    GLuint mListId = 0;
};

} // namespace gobj

// Compiles a display list for the shape of every node of a tree, with the node's material.
class GraRepCreator : public HierarchyNodeVisitor {
public:
    void visitHierarchyNode(HierarchyNode* node) override;
};
