/*
 * Turns the shapes of a model tree into OpenGL display lists, so that drawing a shape takes one
 * call. GraRepCreator walks the tree; for a node with a shape it applies the node's material, lets
 * a GRepDisplayList record what RenderVisitor emits, and hands the list to the shape. The material
 * has to be applied before compiling, because the visitor learns from its unit map which texture
 * units get coordinates. All of this needs a current OpenGL context.
 */
#include "client/render/MeshRendering.h"

#include "client/render/Material.h"
#include "client/render/Mesh.h"
#include "client/render/TexturedCube.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <memory>
#include <vector>

namespace gobj {

namespace {

const int kSphereSlices = 16;
const int kSphereStacks = 16;

// The units the material's texture channels feed; shapes without channels of their own send
// their one set of coordinates to all of them.
std::vector<GLenum> materialUnits(const hna::Material* material)
{
    std::vector<GLenum> units;
    if (!material)
        return units;
    for (const auto& entry : material->getUnitMap())
        units.push_back(GL_TEXTURE0 + entry.second);
    return units;
}

} // namespace

RenderVisitor::RenderVisitor(hna::Material* material)
    : mMaterial(material)
{
}

void RenderVisitor::visitBox(Box* box)
{
    glPushMatrix();
    // The calls act on a corner in reverse order: halve, lift by 0.5, then stretch to the box's
    // size. With height 4, a corner at z = -1 goes to -0.5, 0 and 0, and one at z = 1 to 0.5, 1
    // and 4, so the box stands on its frame's origin.
    glScaled(box->getWidth(), box->getLength(), box->getHeight());
    glTranslated(0.0, 0.0, 0.5);
    glScaled(0.5, 0.5, 0.5);
    drawTexturedCube(materialUnits(mMaterial));
    glPopMatrix();
}

void RenderVisitor::visitSphere(Sphere* sphere)
{
    const std::vector<GLenum> units = materialUnits(mMaterial);
    if (!units.empty()) {
        drawTexturedSphere(sphere->getRadius(), kSphereSlices, kSphereStacks, units);
        return;
    }
    GLUquadric* const quadric = gluNewQuadric();
    // GLU returns null when memory runs out; the sphere is then left out.
    if (!quadric)
        return;
    gluSphere(quadric, sphere->getRadius(), kSphereSlices, kSphereStacks);
    gluDeleteQuadric(quadric);
}

void RenderVisitor::visitTriMesh(TriMesh* mesh)
{
    // The reader refused meshes whose indices leave their lists, so every index here is
    // inside its channel.
    const MeshChannel& positions = mesh->getPositions();
    const MeshChannel& normals = mesh->getNormals();
    glBegin(GL_TRIANGLES);
    for (int t = 0; t < mesh->getTriangleCount(); ++t) {
        for (int k = 0; k < 3; ++k) {
            if (mMaterial) {
                for (const auto& entry : mMaterial->getUnitMap()) {
                    const MeshChannel* const channel = mesh->findTexChannel(entry.first);
                    if (!channel)
                        continue;
                    const std::array<float, 3>& uv = channel->coordinates[channel->indices[t][k]];
                    glMultiTexCoord2f(GL_TEXTURE0 + entry.second, uv[0], uv[1]);
                }
            }
            // glVertex takes the normal and texture coordinates current at that moment, so it has
            // to be the last call for a corner.
            glNormal3fv(normals.coordinates[normals.indices[t][k]].data());
            glVertex3fv(positions.coordinates[positions.indices[t][k]].data());
        }
    }
    glEnd();
}

GRepDisplayList::~GRepDisplayList()
{
    release();
}

bool GRepDisplayList::compile(GeometryObject* object, hna::Material* material)
{
    if (!object)
        return false;
    mListId = glGenLists(1);
    // glGenLists returns 0 on failure, and 0 is never a list's name, so it also marks an object
    // without a list.
    if (mListId == 0)
        return false;
    RenderVisitor visitor(material);
    glNewList(mListId, GL_COMPILE);
    object->accept(visitor);
    glEndList();
    return true;
}

bool GRepDisplayList::isValid()
{
    return mListId != 0 && glIsList(mListId);
}

void GRepDisplayList::release()
{
    if (isValid())
        glDeleteLists(mListId, 1);
    // Back to 0, so that a second release, such as the destructor's, deletes nothing.
    mListId = 0;
}

void GRepDisplayList::draw()
{
    glCallList(mListId);
}

} // namespace gobj

void GraRepCreator::visitHierarchyNode(HierarchyNode* node)
{
    // Made anew for each node, so no material is carried over from the parent's visit.
    MaterialObtainer obtainer;
    node->visitAttributes(obtainer);
    hna::Material* const material = obtainer.getMaterial();

    const RefCounterPtr<gobj::GeometryObject> object = node->getGeometryObject();
    if (object) {
        std::unique_ptr<gobj::GRepDisplayList> list(new gobj::GRepDisplayList());
        // Applied only so that its unit map is filled; its GL state is not recorded.
        if (material)
            material->apply();
        const bool compiled = list->compile(object.get(), material);
        if (material)
            material->unapply();
        // A shape several nodes use keeps the list of the last one.
        delete object->getGraphicalRepresentation();
        // The shape takes the list over only if it compiled. Otherwise the unique_ptr deletes it
        // and the shape gets null, which also replaces the pointer deleted just above.
        object->setGraphicalRepresentation(compiled ? list.release() : nullptr);
    }
    node->visitChildren(*this);
}
