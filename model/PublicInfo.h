#pragma once

#include "foundation/GLVector3.h"
#include "foundation/RefCounter.h"

#include <memory>

// The position of an entity as three floats, shared by the entity and the effects that follow
// it (a dying tank's explosion), so the position outlives the entity while an effect holds it.
// Held through RefCounterPtr; the last holder frees it.
class PublicInfo : public RefCounter {
public:
    // The holder owns the buffer of three floats.
    explicit PublicInfo(std::unique_ptr<float[]> position);

    float* getPosition() const { return mPosition.get(); }
    void setPosition(const GLVector3<double>& position);

private:
    std::unique_ptr<float[]> mPosition;
};
