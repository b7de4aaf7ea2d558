#pragma once

#include "foundation/CountedPtr.h"
#include "model/GeometryObject.h"

#include <array>
#include <string>
#include <vector>

namespace gobj {

// One per-corner channel of a triangle mesh: a list of 3-float coordinates and, per
// triangle, the (0-based) coordinate of each of its three corners.
struct MeshChannel {
    std::vector<std::array<float, 3>> coordinates;
    std::vector<std::array<int, 3>> indices;
};

// A triangle mesh of the client's models. Triangle t has the corners
// positions.coordinates[positions.indices[t][k]] with the normals likewise; texture channels
// are indexed by the channel number of the file (a slot may be empty), u and v being the
// first two floats of a coordinate.
class TriMesh : public GeometryObject {
public:
    // Texture channel numbers above this are not read: a number in a file must not size a
    // vector.
    static constexpr int kMaxTexChannel = 31;

    void accept(Visitor& visitor) override;
    void getBoundingBox(GLVector3<double>& centre, GLVector3<double>& halfSizes) const override;

    MeshChannel& getPositions() { return mPositions; }
    const MeshChannel& getPositions() const { return mPositions; }
    MeshChannel& getNormals() { return mNormals; }
    const MeshChannel& getNormals() const { return mNormals; }
    // A new empty channel in slot n (the vector grows when needed; a channel held there
    // before is dropped); null for a negative n or one above kMaxTexChannel.
    MeshChannel* getTexChannel(int n);
    // The channel of slot n, null when the slot is empty or does not exist.
    const MeshChannel* findTexChannel(int n) const;
    int getTexChannelSlots() const { return static_cast<int>(mTexChannels.size()); }
    int getTriangleCount() const { return static_cast<int>(mPositions.indices.size()); }

    // Empty when every triangle can be drawn; otherwise why not: an index outside its
    // coordinate list, or a normal or texture channel with fewer triangles than the positions.
    std::string findFault() const;

private:
    MeshChannel mPositions;
    MeshChannel mNormals;
    std::vector<CountedPtr<MeshChannel>> mTexChannels;
};

} // namespace gobj
