// The client's part of models: the bounding sphere is ready before the first frame, and the
// singletons go at exit. Materials and triangle meshes are not read yet: the reader passes
// over them, so models draw as plain boxes and spheres.

#include "model/HierarchyNode.h"
#include "model/Model.h"
#include "model/ModelLoader.h"
#include "model/ModelManager.h"

#include <cstdlib>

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
    GLVector3<double> centre;
    double radius = 0.0;
    mModel->getBoundingSphere(centre, radius);
}

namespace {

void deleteModelManager()
{
    ModelManager::deleteInstance();
}

void deleteModelCache()
{
    ModelCache::deleteInstance();
}

} // namespace

bool registerModelManagerTeardown()
{
    return std::atexit(deleteModelManager) == 0;
}

bool registerModelCacheTeardown()
{
    return std::atexit(deleteModelCache) == 0;
}
