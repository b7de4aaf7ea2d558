/*
 * Gives an entity its model instance and takes it away again.
 */
#include "model/CommonEntity.h"

#include "model/ModelInstance.h"
#include "model/ModelManager.h"

CommonEntity::CommonEntity(int typeCode) : mTypeCode(typeCode)
{
}

CommonEntity::~CommonEntity() = default;

bool CommonEntity::init()
{
    ModelManager* const manager = ModelManager::getInstance();
    // Without a model manager the instance becomes null, so init() reports failure.
    mModelInstance.reset(manager ? manager->getModelInstance(mModelName, animatesModel()) : nullptr);
    return mModelInstance != nullptr;
}

void CommonEntity::releaseModel()
{
    mModelInstance.reset();
}

void CommonEntity::render()
{
}
