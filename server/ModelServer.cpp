// The server's part of models: it draws nothing, so it reads no materials, skips triangle
// meshes (physical shapes are boxes and spheres), builds no drawing lists and has no
// animation controllers to delete.

#include "model/HierarchyNode.h"
#include "model/Model.h"
#include "model/ModelLoader.h"
#include "model/ModelManager.h"

Model::~Model()
{
    delete mRoot;
}

void ModelLoader::loadMaterials(const TiXmlElement*)
{
}

void ModelLoader::loadTriMesh(const TiXmlElement*)
{
}

void ModelLoader::finishModel()
{
}

// The server keeps its model singletons to the end of the process.
bool registerModelManagerTeardown()
{
    return false;
}

bool registerModelCacheTeardown()
{
    return false;
}
