#pragma once

#include "foundation/GLVector3.h"

#include <list>

class HierarchyNode;
class ControllerGroup; // the client's animation controllers

// A tree of hierarchy nodes read from a model file, or a copy of one.
class Model {
public:
    Model() = default;
    // Clones the source's tree; the copy owns its nodes and shares the source's shapes.
    // It starts without animation controllers.
    Model(const Model& source);
    Model& operator=(const Model&) = delete;
    // The client also deletes its controller groups; each program has its own body.
    virtual ~Model();

    HierarchyNode* getRoot() const { return mRoot; }
    // The model owns the root from then on; a previous root is deleted.
    void setRoot(HierarchyNode* root);

    // The sphere around every shape of the model, centred at the model's origin; computed
    // on first use. A model without root leaves both arguments unchanged.
    void getBoundingSphere(GLVector3<double>& centre, double& radius);

    // The client's animation controllers (the server makes none): a new empty group that the
    // model owns; every controller of every group updated in order; all groups deleted.
    ControllerGroup* addControllerGroup();
    void updateControllerGroups();
    void deleteControllerGroups();
    size_t controllerGroupCount() const { return mControllerGroups.size(); }

protected:
    HierarchyNode* mRoot = nullptr;
    std::list<ControllerGroup*> mControllerGroups;
    GLVector3<double> mSphereCentre;
    double mSphereRadius = 0.0;
    bool mSphereValid = false;
};
