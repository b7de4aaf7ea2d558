/*
 * Flattens a model's tree into descriptors numbered by name, and into lists of group members. The
 * walk goes depth first, carrying the accumulated node matrix and the current group from node to
 * node in members, so the order of the steps in visitHierarchyNode matters. The lookups read the
 * finished maps and change nothing, so they belong after the walk.
 */
#include "server/MDescBuilder.h"

#include <algorithm>

namespace {

// Moves a box's object matrix up by half its height, so that the centred ODE box covers the
// model's box, which stands on z = 0 of its frame.
class AdjustBoxPositionToItsCenter : public gobj::Visitor {
public:
    explicit AdjustBoxPositionToItsCenter(GLMatrix<double>& objectMatrix) : mObjectMatrix(objectMatrix) {}

    void visitBox(gobj::Box* box) override
    {
        // Multiplying on the right makes the shift happen in the box's own frame: a box of height
        // 2 moves by 1 along its z axis, or by 3 when the matrix stretches that axis threefold.
        mObjectMatrix *= GLMatrix<double>::translation(0.0, 0.0, box->getHeight() * 0.5);
    }

private:
    GLMatrix<double>& mObjectMatrix;
};

GLVector3<double> pointOf(const GLMatrix<double>& matrix)
{
    double out[4];
    matrix.transform(0.0, 0.0, 0.0, 1.0, out);
    // Dividing by the fourth component turns the homogeneous result back into a plain point.
    return GLVector3<double>(out[0] / out[3], out[1] / out[3], out[2] / out[3]);
}

// The rotation of a frame whose axes may be scaled, skewed or mirrored: the first axis keeps
// its direction, the others are made perpendicular to it on the side the originals point to.
GLQuaternion orthonormalRotation(const GLVector3<double>& a0, const GLVector3<double>& a1,
                                 const GLVector3<double>& a2)
{
    // For a0 = (1,0,0), a1 = (1,1,0) and a2 = (0,0,1), z becomes (0,0,1) and y becomes (0,1,0):
    // the skew of a1 is gone. The axes are normalized only at the end, since the tests need no
    // more than the signs.
    GLVector3<double> z = a0.cross(a1);
    if (!(z.dot(a2) > 0.0))
        z = -z;
    GLVector3<double> y = z.cross(a0);
    if (!(y.dot(a1) > 0.0))
        y = -y;
    const GLVector3<double> x = a0.normalized();
    y.normalize();
    z.normalize();

    GLMatrix<double> rotation;
    rotation.at(0, 0) = x.x;
    rotation.at(1, 0) = x.y;
    rotation.at(2, 0) = x.z;
    rotation.at(0, 1) = y.x;
    rotation.at(1, 1) = y.y;
    rotation.at(2, 1) = y.z;
    rotation.at(0, 2) = z.x;
    rotation.at(1, 2) = z.y;
    rotation.at(2, 2) = z.z;
    return GLQuaternion::fromRotationMatrix(rotation);
}

} // namespace

void MDescBuilder::visitHierarchyNode(HierarchyNode* node)
{
    if (!node)
        return;
    node->visitAttributes(mObtainer);
    // Read before the children are visited, because their visits use the same mObtainer. After
    // them the pointer serves only as a flag and is not followed.
    const hna::Transformation* const transformation = mObtainer.getTransformation();

    const GLMatrix<double> parentMatrix = mAccumulated;
    GLMatrix<double> objectMatrix;
    if (transformation) {
        mAccumulated = mAccumulated * transformation->getNodeMatrix();
        // Children inherit the node matrix alone; the object matrix places this node's shape and
        // goes no further down.
        objectMatrix = mAccumulated * transformation->getObjectMatrix();
    }
    const RefCounterPtr<gobj::GeometryObject> geometry = node->getGeometryObject();
    if (geometry) {
        AdjustBoxPositionToItsCenter adjuster(objectMatrix);
        geometry->accept(adjuster);
    }

    const int index = registerNode(node->getName(), describe(*node, objectMatrix));
    // Membership is settled before this node may become the head itself, so a head that is also a
    // member joins the outer group and not its own. A member met before any head joins none.
    if (node->isGroupMember() && mCurrentGroup != -1)
        mGroups[mCurrentGroup].push_back(index);
    if (node->isGroupHead())
        mCurrentGroup = index;

    node->visitChildren(*this);

    // Heads inside the subtree have moved the current group on; members that follow this subtree
    // belong to this head again.
    if (node->isGroupHead())
        mCurrentGroup = index;
    // Siblings must start from the parent's matrix, not from this node's.
    if (transformation)
        mAccumulated = parentMatrix;
}

NodeDescriptor MDescBuilder::describe(HierarchyNode& node, const GLMatrix<double>& objectMatrix) const
{
    NodeDescriptor descriptor;
    descriptor.nodePosition = pointOf(mAccumulated);
    descriptor.nodeAxes[0] = mAccumulated.transformDirection(GLVector3<double>(1.0, 0.0, 0.0));
    descriptor.nodeAxes[1] = mAccumulated.transformDirection(GLVector3<double>(0.0, 1.0, 0.0));
    descriptor.nodeAxes[2] = mAccumulated.transformDirection(GLVector3<double>(0.0, 0.0, 1.0));

    const GLVector3<double> a0 = objectMatrix.transformDirection(GLVector3<double>(1.0, 0.0, 0.0));
    const GLVector3<double> a1 = objectMatrix.transformDirection(GLVector3<double>(0.0, 1.0, 0.0));
    const GLVector3<double> a2 = objectMatrix.transformDirection(GLVector3<double>(0.0, 0.0, 1.0));
    descriptor.objectPosition = pointOf(objectMatrix);
    // The lengths are kept apart here because the orientation is built from normalized axes and
    // loses them.
    descriptor.objectScale = GLVector3<double>(a0.length(), a1.length(), a2.length());
    descriptor.objectOrientation = orthonormalRotation(a0, a1, a2);
    descriptor.geometry = node.getGeometryObject();
    return descriptor;
}

int MDescBuilder::registerNode(const std::string& name, const NodeDescriptor& descriptor)
{
    const auto found = mNames.find(name);
    if (found != mNames.end())
        return found->second;
    // Names are never removed, so the indices run from 0 without gaps.
    const int index = static_cast<int>(mNames.size());
    mNames[name] = index;
    mDescriptors[index] = descriptor;
    return index;
}

int MDescBuilder::findNode(const std::string& name) const
{
    const auto found = mNames.find(name);
    return found == mNames.end() ? -1 : found->second;
}

bool MDescBuilder::isGroup(int index) const
{
    // An entry in mGroups arises only when a member is added, so a head without members does not
    // count.
    return mGroups.count(index) != 0;
}

bool MDescBuilder::getDescriptor(int index, NodeDescriptor& descriptor) const
{
    const auto found = mDescriptors.find(index);
    if (found == mDescriptors.end())
        return false;
    descriptor = found->second;
    return true;
}

std::vector<int> MDescBuilder::groupLeaves(int index) const
{
    std::vector<int> leaves;
    std::vector<int> visiting;
    collectLeaves(index, leaves, visiting);
    return leaves;
}

// The visiting list holds only the path from the first group down to this one. If group 0 has
// members 1 and 2, and 2 heads 3 and 0, the leaves are 1 and 3, and the inner 0 is passed over. A
// group reached by two separate paths gives its leaves twice.
void MDescBuilder::collectLeaves(int index, std::vector<int>& leaves, std::vector<int>& visiting) const
{
    const auto group = mGroups.find(index);
    if (group == mGroups.end())
        return;
    // Nodes share an index by name, so a group can end up among its own members.
    if (std::find(visiting.begin(), visiting.end(), index) != visiting.end())
        return;
    visiting.push_back(index);
    for (const int member : group->second) {
        if (isGroup(member))
            collectLeaves(member, leaves, visiting);
        else
            leaves.push_back(member);
    }
    visiting.pop_back();
}
