#pragma once

#include "foundation/GLMatrix.h"
#include "foundation/GLQuaternion.h"
#include "foundation/GLVector3.h"
#include "foundation/RefCounterPtr.h"
#include "model/GeometryObject.h"
#include "model/HierarchyNode.h"
#include "model/Transformation.h"

#include <map>
#include <string>
#include <vector>

// Where one named node of a model lies in the model's frame, and the shape it carries.
struct NodeDescriptor {
    GLVector3<double> nodePosition;
    // The images of the unit x, y and z directions under the node's matrix.
    GLVector3<double> nodeAxes[3];
    GLVector3<double> objectPosition;
    // The lengths of the object matrix's axes.
    GLVector3<double> objectScale{1.0, 1.0, 1.0};
    // The rotation of the object matrix, its axes made orthonormal.
    GLQuaternion objectOrientation;
    // Empty when the node has no shape.
    RefCounterPtr<gobj::GeometryObject> geometry;
};

// Walks a model's tree once and records, by node name, where every node and its shape lie,
// and which nodes form the groups whose members make up one physical shape. Boxes are
// placed by their centre, as ODE's boxes are centred on their origin.
//
// A node without a transformation of its own takes the one met last, and after a group head's
// subtree the current group stays that head: models rely on both.
class MDescBuilder : public HierarchyNodeVisitor {
public:
    void visitHierarchyNode(HierarchyNode* node) override;

    // -1 when no node of that name was visited.
    int findNode(const std::string& name) const;
    // A group head that has members.
    bool isGroup(int index) const;
    bool getDescriptor(int index, NodeDescriptor& descriptor) const;
    // The members of the group, depth first, a member that heads a group replaced by its own leaves.
    std::vector<int> groupLeaves(int index) const;

private:
    NodeDescriptor describe(HierarchyNode& node, const GLMatrix<double>& objectMatrix) const;
    // The index of the name; a name seen before keeps its first descriptor.
    int registerNode(const std::string& name, const NodeDescriptor& descriptor);
    void collectLeaves(int index, std::vector<int>& leaves, std::vector<int>& visiting) const;

    std::map<std::string, int> mNames;
    std::map<int, NodeDescriptor> mDescriptors;
    std::map<int, std::vector<int>> mGroups;
    int mCurrentGroup = -1;
    GLMatrix<double> mAccumulated;
    TransformObtainer mObtainer;
};
