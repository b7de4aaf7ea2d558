#pragma once

#include "foundation/CountedPtr.h"
#include "foundation/GLMatrix.h"
#include "foundation/RefCounterPtr.h"
#include "model/Attribute.h"
#include "model/GeometryObject.h"

#include <map>
#include <memory>
#include <string>

class HierarchyNode;
class Model;
class TiXmlElement;

// Reads one model file into a Model: the shapes of its geometry element, then the tree of
// its hierarchy element. Both programs share the reader; what only drawing needs
// (materials, triangle meshes, drawing lists) has a body per program, and the server's
// bodies skip it.
class ModelLoader {
public:
    ModelLoader();
    virtual ~ModelLoader();
    ModelLoader(const ModelLoader&) = delete;
    ModelLoader& operator=(const ModelLoader&) = delete;

    // The model, or null after the error line when the file cannot be read as a model.
    // The caller owns the result.
    Model* loadModel(const std::string& path);

    void loadGeometryObjects(const TiXmlElement* geometry);
    // Fills the current node (creating the root when there is none) and its children.
    void loadHierarchyNode(const TiXmlElement* element);

    void addGeometryObject(int id, gobj::GeometryObject* object);
    RefCounterPtr<gobj::GeometryObject> getGeometryObject(int id) const;
    void addMaterial(int id, const CountedPtr<hna::Attribute>& material);
    CountedPtr<hna::Attribute> getMaterial(int id) const;
    int getCurrentGeometryId() const { return mCurrentGeometryId; }
    // Client only: the model's bounding sphere and a display list for every shape; false
    // when no model is being read.
    bool buildDisplayLists();
    const std::string& getPath() const { return mPath; }

private:
    void clear();
    void loadGeometryObject(const TiXmlElement* gobjElement);
    void readNodeFlags(const TiXmlElement* element, HierarchyNode& node);
    void readNodeAttributes(const TiXmlElement* element, HierarchyNode& node);
    void readTransform(const TiXmlElement* transform, HierarchyNode& node);
    // The matrix of a node_transform or object_transform element; the identity without one.
    const GLMatrix<double>& readMatrix(const TiXmlElement* holder);
    void readChildren(const TiXmlElement* element, HierarchyNode& node);

    // Each program's part of the reader.
    void loadMaterials(const TiXmlElement* materials);
    void loadTriMesh(const TiXmlElement* trimesh);
    void finishModel();

    std::string mPath;
    std::unique_ptr<Model> mModel;
    std::map<int, RefCounterPtr<gobj::GeometryObject>> mGeometryObjects;
    std::map<int, CountedPtr<hna::Attribute>> mMaterials;
    int mCurrentGeometryId = -1;
    HierarchyNode* mCurrentNode = nullptr;
    GLMatrix<double> mMatrixBuffer;
};
