#pragma once

#include "foundation/GLQuaternion.h"
#include "foundation/GLVector3.h"

#include <memory>
#include <string>

class ModelInstance;
class ServerPhysicsData;

// The type code every entity carries; deletion and every type test dispatch on it.
enum EntityType {
    kEntityNone = 0,
    kEntityProjectile = 1,
    kEntityTank = 2,
    kEntityBonusBox = 3,
    kEntityLandscape = 4,
};

// What every thing of the game world has: a pose, an id, a definition and a model.
// Positions are world units with z up; angles elsewhere in the entities are degrees.
class CommonEntity {
public:
    virtual ~CommonEntity();
    CommonEntity(const CommonEntity&) = delete;
    CommonEntity& operator=(const CommonEntity&) = delete;

    // Loads a new instance of the model named by the model name; false when there is none.
    virtual bool init();
    // Whether the entity changes the nodes of its model (animation controllers), and so needs
    // a copy of the model's tree of its own; the others draw the prototype's tree.
    virtual bool animatesModel() const { return false; }
    virtual void releaseModel();
    virtual void render();

    const GLVector3<double>& getPosition() const { return mPosition; }
    void setPosition(const GLVector3<double>& position) { mPosition = position; }
    GLQuaternion getOrientation() const { return mOrientation; }
    void setOrientation(const GLQuaternion& orientation) { mOrientation = orientation; }
    int getId() const { return mId; }
    void setId(int id) { mId = id; }
    int getTypeCode() const { return mTypeCode; }
    int getDefinitionId() const { return mDefinitionId; }
    void setDefinitionId(int definitionId) { mDefinitionId = definitionId; }
    const std::string& getModelName() const { return mModelName; }
    void setModelName(const std::string& modelName) { mModelName = modelName; }
    ModelInstance* getModelInstance() const { return mModelInstance.get(); }

    // Built and freed by the server's simulation; always null on the client.
    ServerPhysicsData* getPhysicsData() const { return mPhysicsData; }
    void setPhysicsData(ServerPhysicsData* physicsData) { mPhysicsData = physicsData; }

protected:
    explicit CommonEntity(int typeCode);

    // Set by the creator before the entity is used.
    GLVector3<double> mPosition;
    GLQuaternion mOrientation;
    int mId = 0;
    int mTypeCode = kEntityNone;
    ServerPhysicsData* mPhysicsData = nullptr;
    int mDefinitionId = -1;
    std::unique_ptr<ModelInstance> mModelInstance;
    std::string mModelName;
};
