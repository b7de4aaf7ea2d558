/*
 * Turns an XML model file into a Model. Shapes and materials are read first into maps keyed by
 * their ids, because the nodes read afterwards refer to them by id. The tree is then filled
 * recursively, parent before children, with mCurrentNode naming the node being filled. A value out
 * of range sets mBroken but does not stop the reading; loadModel discards the model at the end.
 * One loader can read several files in turn, since each load starts by clearing this state.
 */
#include "model/ModelLoader.h"

#include "foundation/Log.h"
#include "foundation/XmlFiles.h"
#include "model/HierarchyNode.h"
#include "model/Model.h"

#include <tinyxml.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

const int kMatrixSize = 4;
// Model units are metres: no part of a tank, a tree or a bunker is a few kilometres across.
// Beyond these a body crashes the physics when it is made.
const double kMaxShapeSize = 10000.0;
// Bounds the absolute value, so both signs are covered and the limit itself is accepted.
const double kMaxMatrixEntry = 1000000.0;

// "%d" as the files have always been read: leading blanks and trailing text are accepted.
bool readIntAttribute(const TiXmlElement* element, const char* name, int& value)
{
    // On text such as "12abc" value becomes 12; without leading digits sscanf does not return 1,
    // value stays as it was and the caller must not use it.
    const char* const text = element->Attribute(name);
    return text && std::sscanf(text, "%d", &value) == 1;
}

bool attributeIs(const TiXmlElement* element, const char* name, const std::string& expected)
{
    // A missing attribute equals nothing, so each caller's default follows from the word it tests
    // for.
    const char* const text = element->Attribute(name);
    return text && expected == text;
}

std::string childText(const TiXmlElement* element, const char* childName)
{
    const TiXmlElement* const child = element->FirstChildElement(childName);
    // GetText gives null for an empty element, and a std::string must not be built from null.
    if (!child || !child->GetText())
        return std::string();
    return child->GetText();
}

// A size: 1.0 when its element is missing, else as much of the text as reads as a number
// (0 when it does not start with one).
double readSize(const TiXmlElement* shape, const char* childName)
{
    if (!shape->FirstChildElement(childName))
        return 1.0;
    // An element that is present but empty gives 0, unlike a missing one. strtod also accepts
    // "inf" and "nan", which readShapeSize refuses.
    return std::strtod(childText(shape, childName).c_str(), nullptr);
}

} // namespace

// Constructor and destructor are defined here because the header only declares Model, and the
// unique_ptr holding one needs the complete type to delete it.
ModelLoader::ModelLoader() = default;

ModelLoader::~ModelLoader() = default;

void ModelLoader::clear()
{
    // Ids are local to one file, so entries left from the previous file would be picked up by
    // nodes of the next.
    mGeometryObjects.clear();
    mMaterials.clear();
    mCurrentGeometryId = -1;
    mCurrentNode = nullptr;
    mBroken = false;
}

Model* ModelLoader::loadModel(const std::string& path)
{
    clear();
    mPath = path;

    TiXmlDocument document;
    const bool loaded = loadXmlFile(document, path);
    const TiXmlElement* const modelElement = loaded ? document.FirstChildElement("model") : nullptr;
    const TiXmlElement* const hierarchy = modelElement ? modelElement->FirstChildElement("hierarchy") : nullptr;
    const TiXmlElement* const rootElement = hierarchy ? hierarchy->FirstChildElement("node") : nullptr;
    // A file without a tree describes nothing that could be drawn or simulated.
    if (!rootElement) {
        gLog.error() << "Unable to load " << path << " Probably file not exist or isn't a valid XML file"
                     << std::endl;
        return nullptr;
    }

    // The model must exist before the tree is read, since loadHierarchyNode hands it the root.
    mModel.reset(new Model());
    // The header element carries nothing the game reads.
    if (const TiXmlElement* const geometry = modelElement->FirstChildElement("geometry"))
        loadGeometryObjects(geometry);
    if (const TiXmlElement* const materials = modelElement->FirstChildElement("materials"))
        loadMaterials(materials);
    loadHierarchyNode(rootElement);
    // Tested only after the whole tree has been read, so one run logs the out-of-range values of
    // shapes and matrices together.
    if (mBroken) {
        mModel.reset();
        mCurrentNode = nullptr;
        return nullptr;
    }
    // Runs while mModel still holds the finished tree; ownership passes to the caller only with
    // the release below.
    finishModel();
    // The tree now leaves the loader, so no pointer into it is kept. A node left here would also
    // make the next loadHierarchyNode refill it instead of creating a root.
    mCurrentNode = nullptr;
    return mModel.release();
}

void ModelLoader::loadGeometryObjects(const TiXmlElement* geometry)
{
    for (const TiXmlElement* element = geometry->FirstChildElement("gobj"); element;
         element = element->NextSiblingElement())
        loadGeometryObject(element);
}

void ModelLoader::loadGeometryObject(const TiXmlElement* gobjElement)
{
    int id = 0;
    // Without an id no node could refer to the shape, so it is skipped.
    if (!readIntAttribute(gobjElement, "id", id))
        return;
    const TiXmlElement* const shape = gobjElement->FirstChildElement();
    if (!shape)
        return;
    // Set before the shape is read because loadTriMesh receives only the shape element, not the
    // id.
    mCurrentGeometryId = id;
    const std::string kind = shape->Value();
    if (kind == "box")
        addGeometryObject(id, new gobj::Box(readShapeSize(shape, "width"), readShapeSize(shape, "length"),
                                            readShapeSize(shape, "height")));
    else if (kind == "sphere")
        addGeometryObject(id, new gobj::Sphere(readShapeSize(shape, "radius")));
    else if (kind == "trimesh")
        loadTriMesh(shape);
}

double ModelLoader::readShapeSize(const TiXmlElement* shape, const char* childName)
{
    const double size = readSize(shape, childName);
    // NaN compares false with both limits, so it needs the isfinite test. Both 0 and 10000 pass;
    // -0.5 is refused.
    if (!std::isfinite(size) || size < 0.0 || size > kMaxShapeSize) {
        refuseValue(childName, size, 0.0, kMaxShapeSize);
        return 1.0;
    }
    return size;
}

void ModelLoader::refuseValue(const char* element, double value, double minimum, double maximum)
{
    mBroken = true;
    gLog.error() << "Value " << value << " of element " << element << " in model file " << mPath
                 << " is out of range: must be from " << minimum << " to " << maximum << std::endl;
}

void ModelLoader::loadHierarchyNode(const TiXmlElement* element)
{
    // Null only for the first node of a file; for the others readChildren has set the node to
    // fill.
    if (!mCurrentNode) {
        mModel->setRoot(new HierarchyNode());
        mCurrentNode = mModel->getRoot();
    }
    // Kept as a reference to this node because mCurrentNode moves on while the children are read.
    HierarchyNode& node = *mCurrentNode;
    readNodeFlags(element, node);

    int id = 0;
    if (readIntAttribute(element, "gobj", id)) {
        const RefCounterPtr<gobj::GeometryObject> object = getGeometryObject(id);
        // An id that matches no shape leaves the node without one, and loading continues.
        if (object)
            node.setGeometryObject(object);
    }
    if (readIntAttribute(element, "material", id)) {
        const CountedPtr<hna::Attribute> material = getMaterial(id);
        // A material that is not shared is cloned, so nodes naming the same id each get their own
        // copy.
        if (material)
            node.setMaterial(material->isShared() ? material : CountedPtr<hna::Attribute>(material->clone()));
    }
    node.setName(childText(element, "name"));
    readNodeAttributes(element, node);
    readChildren(element, node);
}

void ModelLoader::readNodeFlags(const TiXmlElement* element, HierarchyNode& node)
{
    // Renderable unless the text is exactly "false"; the two group flags are off unless exactly
    // "true".
    node.setRenderable(!attributeIs(element, "renderable", "false"));
    node.setIsGroupHead(attributeIs(element, "group_head", "true"));
    if (!attributeIs(element, "group_member", "true"))
        return;

    // Relies on the parent's flags having been read already. With head A, its member B and B's
    // member C, B takes A directly and C takes A through B. A parent that is both head and member
    // counts as head, so its children join the nearer group.
    HierarchyNode* const parent = node.getParent();
    if (parent && parent->isGroupHead()) {
        node.setIsGroupMember(true);
        node.setGroupHead(parent);
    } else if (parent && parent->isGroupMember()) {
        node.setIsGroupMember(true);
        node.setGroupHead(parent->getGroupHead());
    } else {
        gLog.warning() << "Wrong model (" << mPath << ") - bad node membership! (flag ignored)" << std::endl;
    }
}

void ModelLoader::readNodeAttributes(const TiXmlElement* element, HierarchyNode& node)
{
    const TiXmlElement* const attributes = element->FirstChildElement("attributes");
    if (!attributes)
        return;
    for (const TiXmlElement* transform = attributes->FirstChildElement("transform"); transform;
         transform = transform->NextSiblingElement("transform"))
        readTransform(transform, node);
}

void ModelLoader::readTransform(const TiXmlElement* transform, HierarchyNode& node)
{
    // Must be a copy: readMatrix returns its one shared buffer, which the next call overwrites, so
    // a reference would make both matrices the object's.
    const GLMatrix<double> nodeMatrix = readMatrix(transform->FirstChildElement("node_transform"));
    const GLMatrix<double> objectMatrix = readMatrix(transform->FirstChildElement("object_transform"));
    node.setTransformation(CountedPtr<hna::Transformation>(new hna::Transformation(nodeMatrix, objectMatrix)));
}

const GLMatrix<double>& ModelLoader::readMatrix(const TiXmlElement* holder)
{
    // Cells the file leaves out keep their identity values, so a partial matrix is still usable.
    mMatrixBuffer.setIdentity();
    const TiXmlElement* const matrix = holder ? holder->FirstChildElement("matrix") : nullptr;
    if (!matrix)
        return mMatrixBuffer;

    // The file writes the matrix as on paper, row by row, translation in the last column.
    int row = 0;
    // Rows and cells beyond the fourth are ignored. A first row of 1 0 0 5 puts 5 at (0, 3), a
    // shift of 5 along x.
    for (const TiXmlElement* r = matrix->FirstChildElement("r"); r && row < kMatrixSize;
         r = r->NextSiblingElement("r"), ++row) {
        int column = 0;
        for (const TiXmlElement* c = r->FirstChildElement("c"); c && column < kMatrixSize;
             c = c->NextSiblingElement("c"), ++column) {
            std::istringstream text(c->GetText() ? c->GetText() : "");
            double value = 0.0;
            if (!(text >> value))
                continue;
            if (!std::isfinite(value) || std::fabs(value) > kMaxMatrixEntry)
                refuseValue("c", value, -kMaxMatrixEntry, kMaxMatrixEntry);
            else
                mMatrixBuffer.at(row, column) = value;
        }
    }
    return mMatrixBuffer;
}

void ModelLoader::readChildren(const TiXmlElement* element, HierarchyNode& node)
{
    const TiXmlElement* const children = element->FirstChildElement("children");
    if (!children)
        return;
    for (const TiXmlElement* childElement = children->FirstChildElement(); childElement;
         childElement = childElement->NextSiblingElement()) {
        HierarchyNode* const child = new HierarchyNode();
        // Attached before it is filled, because readNodeFlags looks at the parent to settle group
        // membership.
        node.addChild(child);
        mCurrentNode = child;
        loadHierarchyNode(childElement);
    }
    // Leaves mCurrentNode on the node this call was given, undoing the moves made for its
    // children.
    mCurrentNode = &node;
}

void ModelLoader::addGeometryObject(int id, gobj::GeometryObject* object)
{
    // The map takes over the raw pointer; a repeated id replaces the earlier shape for nodes read
    // later.
    mGeometryObjects[id] = RefCounterPtr<gobj::GeometryObject>(object);
}

RefCounterPtr<gobj::GeometryObject> ModelLoader::getGeometryObject(int id) const
{
    const auto found = mGeometryObjects.find(id);
    // An unknown id gives a null pointer, which callers must test, and adds no entry to the map.
    return found == mGeometryObjects.end() ? RefCounterPtr<gobj::GeometryObject>() : found->second;
}

void ModelLoader::addMaterial(int id, const CountedPtr<hna::Attribute>& material)
{
    mMaterials[id] = material;
}

CountedPtr<hna::Attribute> ModelLoader::getMaterial(int id) const
{
    const auto found = mMaterials.find(id);
    return found == mMaterials.end() ? CountedPtr<hna::Attribute>() : found->second;
}
