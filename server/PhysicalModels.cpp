/*
 * Checks at start-up that the models the game uses can be given to ODE, and ends the server at the
 * first that cannot. checkPhysicalModels() goes through the definition tables and then the maps'
 * static objects, and each model file goes to checkModel(), which loads it and collects its nodes
 * in an MDescBuilder. The rigid and wheel checks return a text, empty when nothing is wrong, and
 * checkModel() puts the file and its user in front of it.
 */
#include "server/PhysicalModels.h"

#include "foundation/DataFiles.h"
#include "foundation/Log.h"
#include "model/GameParameters.h"
#include "model/MapParams.h"
#include "model/GeometryObject.h"
#include "model/ModelInstance.h"
#include "model/ModelManager.h"
#include "server/MDescBuilder.h"

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kRigidNode = "rigid_geom";
const char* const kWheelNodes[] = {"wheel_front_right", "wheel_back_right", "wheel_front_left", "wheel_back_left"};

// What ODE will be given for one node: its kind and its scaled size.
class ShapeMeasure : public gobj::Visitor {
public:
    explicit ShapeMeasure(const GLVector3<double>& scale) : mScale(scale) {}
    void visitBox(gobj::Box* box) override
    {
        mKind = "box";
        // The scale applies per axis, with length along y and height along z: a box of width 1,
        // length 3 and height 2 under the scale (2, 1, 1) has the volume 2 * 3 * 2 = 12.
        mVolume = mScale.x * box->getWidth() * mScale.y * box->getLength() * mScale.z * box->getHeight();
    }
    void visitSphere(gobj::Sphere* sphere) override
    {
        mKind = "sphere";
        // A sphere takes its scale from x alone, so it stays a sphere under an uneven scale.
        mRadius = mScale.x * sphere->getRadius();
        // The cube of the radius stands in for the volume, 8 for a radius of 2. The value is only
        // tested for being positive and finite, which a constant factor would not alter.
        mVolume = mRadius * mRadius * mRadius;
    }
    void visitTriMesh(gobj::TriMesh*) override { mKind = "trimesh"; }

    // Empty when the shape was none of the three visited kinds, so it fails the comparisons with
    // "box" and "sphere" too.
    const std::string& kind() const { return mKind; }
    double volume() const { return mVolume; }
    double radius() const { return mRadius; }

private:
    GLVector3<double> mScale;
    std::string mKind;
    double mVolume = 0.0;
    double mRadius = 0.0;
};

bool usableSize(double value)
{
    // Infinity would pass the comparison with zero, so it is ruled out separately.
    return std::isfinite(value) && value > 0.0;
}

// Empty when the node can be a body's shape; else what is wrong with it.
std::string shapeProblem(const MDescBuilder& descriptors, int index, const std::string& node, bool needsMass)
{
    NodeDescriptor descriptor;
    if (!descriptors.getDescriptor(index, descriptor))
        return "node '" + node + "' has no placement";
    if (!descriptor.geometry)
        return "node '" + node + "' has no shape";
    ShapeMeasure measure(descriptor.objectScale);
    descriptor.geometry->accept(measure);
    if (measure.kind() != "box" && measure.kind() != "sphere")
        return "the shape of node '" + node + "' is not a box or a sphere";
    // Landscape shapes skip this test, but they too must be a box or a sphere.
    if (needsMass && !usableSize(measure.volume()))
        return "the shape of node '" + node + "' has no volume";
    return std::string();
}

std::string rigidProblem(const MDescBuilder& descriptors, bool needsMass)
{
    const int rigid = descriptors.findNode(kRigidNode);
    // A model that needs no mass may lack the node altogether, and then nothing more is checked.
    if (rigid < 0)
        return needsMass ? std::string("it has no node '") + kRigidNode + "'" : std::string();
    // A group stands for several shapes, and each of its leaves must pass; a plain node is treated
    // as a list of one.
    const std::vector<int> shapes = descriptors.isGroup(rigid) ? descriptors.groupLeaves(rigid) : std::vector<int>{rigid};
    if (shapes.empty())
        return std::string("its group '") + kRigidNode + "' has no members";
    for (const int index : shapes) {
        const std::string problem = shapeProblem(descriptors, index, kRigidNode, needsMass);
        if (!problem.empty())
            return problem;
    }
    return std::string();
}

// All four wheels must be present. They are measured by radius, not volume, and the first fault
// found is the one returned.
std::string wheelProblem(const MDescBuilder& descriptors)
{
    for (const char* wheel : kWheelNodes) {
        const int index = descriptors.findNode(wheel);
        if (index < 0)
            return std::string("it has no node '") + wheel + "'";
        NodeDescriptor descriptor;
        // The geometry is looked at only after getDescriptor() has succeeded.
        if (!descriptors.getDescriptor(index, descriptor) || !descriptor.geometry)
            return std::string("node '") + wheel + "' has no shape";
        ShapeMeasure measure(descriptor.objectScale);
        descriptor.geometry->accept(measure);
        if (measure.kind() != "sphere")
            return std::string("the wheel '") + wheel + "' is not a sphere";
        if (!usableSize(measure.radius()))
            return std::string("the wheel '") + wheel + "' has no radius";
    }
    return std::string();
}

// Decides how strict the check is. Tank needs a rigid node with volume and four wheels, Movable
// just the rigid node with volume, and Landscape neither node nor volume.
enum class Body { Tank, Movable, Landscape };

// The subject names the model file and what uses it.
void checkModel(const std::string& file, const std::string& subject, Body body)
{
    const std::unique_ptr<ModelInstance> model(ModelManager::getInstance()->getModelInstance(file));
    if (!model || !model->getRoot())
        dieWithError(subject + " cannot be loaded");

    MDescBuilder descriptors;
    model->getRoot()->accept(descriptors);
    std::string problem = rigidProblem(descriptors, body != Body::Landscape);
    // The wheels are looked at only when the rigid part passed, so the message names one problem
    // at a time.
    if (problem.empty() && body == Body::Tank)
        problem = wheelProblem(descriptors);
    if (!problem.empty())
        dieWithError(subject + " cannot become a physical body: " + problem);
}

template <typename Record>
void checkTable(const std::vector<Record>& table, const char* kind, Body body)
{
    for (const Record& record : table) {
        // Such a record counts as undefined, so its model is not loaded.
        if (!record.valid)
            continue;
        std::ostringstream subject;
        subject << "Model file " << record.model << " of " << kind << " " << record.id;
        checkModel(record.model, subject.str(), body);
    }
}

void checkStaticObjects(const std::string& mapFile)
{
    std::vector<StaticObjectParams> objects;
    loadStaticObjectList(locateFile(mapFile), nullptr, objects);
    const std::vector<LandEntityParams>& definitions = gGameParameters.landEntities();
    for (const StaticObjectParams& object : objects) {
        // An object without a model of its own refers to a landscape definition by id. Its model
        // was checked with the definitions' table, so here only the id is tested: with five
        // definitions, 0 to 4 are in range, and the record must also be valid.
        if (object.modelName.empty()) {
            const int id = object.definitionId;
            if (id < 0 || static_cast<size_t>(id) >= definitions.size() || !definitions[static_cast<size_t>(id)].valid)
                dieWithError("In map file " + mapFile + " a static object has the landscape entity id "
                             + std::to_string(id) + ", which is not defined");
            continue;
        }
        checkModel(object.modelName, "Model file " + object.modelName + " of a static object in map file " + mapFile,
                   Body::Landscape);
    }
}

} // namespace

void checkPhysicalModels(const std::vector<std::string>& mapFiles)
{
    checkTable(gGameParameters.tanks(), "tank", Body::Tank);
    checkTable(gGameParameters.projectiles(), "projectile", Body::Movable);
    checkTable(gGameParameters.bonuses(), "bonus", Body::Movable);
    // Has to cover the whole table, because checkStaticObjects() does not check the model of an
    // object that names a definition.
    checkTable(gGameParameters.landEntities(), "landscape entity", Body::Landscape);
    for (const std::string& mapFile : mapFiles)
        checkStaticObjects(mapFile);
}
