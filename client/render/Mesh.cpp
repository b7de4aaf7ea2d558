/*
 * Stores a triangle mesh as separately indexed channels of positions, normals and texture
 * coordinates, and checks that they fit together. The position channel sets the triangle count
 * that the others have to cover. Channels are filled through the mutable getters, and findFault is
 * meant to run after that: it proves that each index can be followed without a bounds check.
 */
#include "client/render/Mesh.h"

#include <algorithm>
#include <limits>
#include <sstream>

namespace gobj {

namespace {

// Empty when the channel gives every one of the triangles valid corners.
std::string channelFault(const MeshChannel& channel, const char* what, int triangles)
{
    std::ostringstream fault;
    // Tested first, because the loop below reads indices[t] for every t under triangles. Surplus
    // triangles are let through.
    if (static_cast<int>(channel.indices.size()) < triangles) {
        fault << what << " has " << channel.indices.size() << " triangles of " << triangles;
        return fault.str();
    }
    const int count = static_cast<int>(channel.coordinates.size());
    for (int t = 0; t < triangles; ++t) {
        for (const int index : channel.indices[t]) {
            if (index < 0 || index >= count) {
                // Index and triangle are reported counting from one, as the model file does: a
                // stored index 7 appears as 8.
                fault << what << " index " << index + 1 << " of triangle " << t + 1 << " is outside its "
                      << count << " coordinates";
                return fault.str();
            }
        }
    }
    return std::string();
}

} // namespace

void TriMesh::accept(Visitor& visitor)
{
    visitor.visitTriMesh(this);
}

void TriMesh::getBoundingBox(GLVector3<double>& centre, GLVector3<double>& halfSizes) const
{
    if (mPositions.coordinates.empty()) {
        centre = GLVector3<double>();
        halfSizes = GLVector3<double>();
        return;
    }
    std::array<float, 3> low;
    std::array<float, 3> high;
    low.fill(std::numeric_limits<float>::max());
    // lowest() and not min(), which for a float is the smallest positive value and would give a
    // wrong maximum for a mesh lying wholly below zero.
    high.fill(std::numeric_limits<float>::lowest());
    for (const std::array<float, 3>& position : mPositions.coordinates) {
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], position[axis]);
            high[axis] = std::max(high[axis], position[axis]);
        }
    }
    // For x running from -1 to 3 the centre is 1 and the half size 2.
    centre = GLVector3<double>((low[0] + high[0]) / 2.0f, (low[1] + high[1]) / 2.0f, (low[2] + high[2]) / 2.0f);
    halfSizes = GLVector3<double>((high[0] - low[0]) / 2.0f, (high[1] - low[1]) / 2.0f, (high[2] - low[2]) / 2.0f);
}

MeshChannel* TriMesh::getTexChannel(int n)
{
    // Tested before the resize, so the vector never grows past kMaxTexChannel + 1 slots.
    if (n < 0 || n > kMaxTexChannel)
        return nullptr;
    if (static_cast<int>(mTexChannels.size()) <= n)
        mTexChannels.resize(n + 1);
    mTexChannels[n] = CountedPtr<MeshChannel>(new MeshChannel());
    return mTexChannels[n].get();
}

const MeshChannel* TriMesh::findTexChannel(int n) const
{
    if (n < 0 || n >= static_cast<int>(mTexChannels.size()))
        return nullptr;
    return mTexChannels[n].get();
}

std::string TriMesh::findFault() const
{
    const int triangles = getTriangleCount();
    std::string fault = channelFault(mPositions, "position", triangles);
    if (fault.empty())
        fault = channelFault(mNormals, "normal", triangles);
    // Ends at the first fault. Empty slots are no fault, since numbers in a file may leave gaps.
    for (int n = 0; fault.empty() && n < getTexChannelSlots(); ++n) {
        if (const MeshChannel* const channel = findTexChannel(n)) {
            const std::string what = "texture channel " + std::to_string(n);
            fault = channelFault(*channel, what.c_str(), triangles);
        }
    }
    return fault;
}

} // namespace gobj
