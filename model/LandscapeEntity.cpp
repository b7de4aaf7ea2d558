/*
 * Marks entities as landscape objects and copies a definition's id and model name into them.
 */
#include "model/LandscapeEntity.h"

#include "model/GameParameters.h"

LandscapeEntity::LandscapeEntity() : CommonEntity(kEntityLandscape)
{
}

void LandscapeEntity::setType(int definitionId)
{
    const LandEntityParams& params = gGameParameters.getLandEntityParams(definitionId);
    mDefinitionId = definitionId;
    mModelName = params.model;
}
