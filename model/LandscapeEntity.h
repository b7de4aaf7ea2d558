#pragma once

#include "model/CommonEntity.h"

// A static object of the map, held by the Landscape.
class LandscapeEntity : public CommonEntity {
public:
    LandscapeEntity();
    // The server frees the physics data here; the client never has any.
    ~LandscapeEntity() override;

    // Takes definition id and model name from a land-entity definition (fatal when invalid);
    // the model is loaded by init.
    virtual void setType(int definitionId);
};
