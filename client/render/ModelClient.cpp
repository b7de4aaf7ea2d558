// The client's part of models: textured materials, triangle meshes and a compiled display
// list for every shape, and the singletons go at exit.

#include "client/render/Material.h"
#include "client/render/Mesh.h"
#include "client/render/MeshRendering.h"
#include "foundation/DataFiles.h"
#include "foundation/Log.h"
#include "model/HierarchyNode.h"
#include "model/Model.h"
#include "model/ModelLoader.h"
#include "model/ModelManager.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// False when the attribute is missing or does not start with a number; value is then left as it
// was. Text after the number is ignored, so "12abc" reads as 12.
bool readIntAttribute(const TiXmlElement* element, const char* name, int& value)
{
    const char* const text = element->Attribute(name);
    return text && std::sscanf(text, "%d", &value) == 1;
}

// Never null, even for a null element, so callers can build a string or stream from the result
// directly. The text belongs to the XML document and lives no longer than it.
const char* elementText(const TiXmlElement* element)
{
    return element && element->GetText() ? element->GetText() : "";
}

// Reads the child's text as a stream reads a number; no child or no number leaves the value.
void readNumber(const TiXmlElement* parent, const char* childName, double& value)
{
    std::istringstream text(elementText(parent->FirstChildElement(childName)));
    // Read into a local first, because a failed extraction can write 0 to its target, and that
    // would wipe out a default such as a repeat of 1.
    double read = 0.0;
    if (text >> read)
        value = read;
}

// A repeat element: its number and its attribute type; an unknown type keeps the default.
void readRepeat(const TiXmlElement* coordinates, const char* childName, hna::TextureAxis& axis)
{
    // The number and the type are read independently: a repeat without a type attribute still sets
    // the count and keeps the wrap mode.
    readNumber(coordinates, childName, axis.repeat);
    const TiXmlElement* const repeat = coordinates->FirstChildElement(childName);
    const char* const type = repeat ? repeat->Attribute("type") : nullptr;
    if (!type)
        return;
    if (std::strcmp(type, "tile") == 0)
        axis.wrap = hna::TextureAxis::kTile;
    else if (std::strcmp(type, "mirror") == 0)
        axis.wrap = hna::TextureAxis::kMirror;
    else if (std::strcmp(type, "none") == 0)
        axis.wrap = hna::TextureAxis::kNone;
}

// Without a coordinates element both axes keep their defaults: tiled, repeat 1, offset 0.
hna::TextureCoordinates readCoordinates(const TiXmlElement* colorTexture)
{
    hna::TextureCoordinates result;
    const TiXmlElement* const coordinates = colorTexture->FirstChildElement("coordinates");
    if (!coordinates)
        return result;
    readNumber(coordinates, "u_offset", result.u.offset);
    readNumber(coordinates, "v_offset", result.v.offset);
    readRepeat(coordinates, "u_repeat", result.u);
    readRepeat(coordinates, "v_repeat", result.v);
    return result;
}

// The text has to match exactly; a missing element or another word means opaque.
int readTransparency(const TiXmlElement* colorTexture)
{
    const std::string text = elementText(colorTexture->FirstChildElement("transparency"));
    if (text == "masked")
        return hna::kMasked;
    if (text == "translucent")
        return hna::kTranslucent;
    return hna::kOpaque;
}

// Numbers of the element's text three at a time, up to the first that does not read; an
// incomplete last triple is dropped.
template <typename Number, typename Triple, typename Convert>
void readTriples(const TiXmlElement* element, std::vector<Triple>& triples, Convert convert)
{
    // "1 2 3 4 5" gives the one triple 1, 2, 3. The loop condition needs all three reads to
    // succeed, so 4 and 5 are never stored.
    std::istringstream text(elementText(element));
    Number a, b, c;
    while (text >> a >> b >> c)
        triples.push_back(Triple{convert(a), convert(b), convert(c)});
}

void readChannel(const TiXmlElement* channelElement, gobj::MeshChannel& channel)
{
    // Starts from an empty channel, so when a file gives the same channel twice the later one
    // replaces the earlier instead of being appended to it.
    channel = gobj::MeshChannel();
    readTriples<float>(channelElement->FirstChildElement("vertices"), channel.coordinates,
                       [](float value) { return value; });
    // 1-based in the file.
    readTriples<int>(channelElement->FirstChildElement("indices"), channel.indices,
                     [](int value) { return value - 1; });
}

} // namespace

Model::~Model()
{
    deleteControllerGroups();
    delete mRoot;
}

void ModelLoader::loadMaterials(const TiXmlElement* materials)
{
    for (const TiXmlElement* element = materials->FirstChildElement("material"); element;
         element = element->NextSiblingElement("material")) {
        int id = 0;
        int mapChannel = 0;
        const TiXmlElement* const colorTexture = element->FirstChildElement("color_texture");
        // An entry without an id, a colour texture or a channel number is skipped, and the
        // remaining ones are still loaded. The null test stands before the channel read because
        // that read follows the pointer.
        if (!readIntAttribute(element, "id", id) || !colorTexture
            || !readIntAttribute(colorTexture, "explicit_map_channel", mapChannel))
            continue;
        const char* const fileName = colorTexture->Attribute("file_name");
        // The constructor fetches the texture and sets its wrap modes, so materials can be loaded
        // only while an OpenGL context is current.
        hna::ColorTextureMaterial* const material =
            new hna::ColorTextureMaterial(locateFile(fileName ? fileName : ""),
                                          elementText(element->FirstChildElement("name")), mapChannel,
                                          readCoordinates(colorTexture));
        material->setTransparencyKind(readTransparency(colorTexture));
        addMaterial(id, CountedPtr<hna::Attribute>(material));
    }
}

void ModelLoader::loadTriMesh(const TiXmlElement* trimesh)
{
    // Kept in a local because the mesh is registered under this id and, if refused, erased by it
    // again.
    const int id = mCurrentGeometryId;
    gobj::TriMesh* const mesh = new gobj::TriMesh();
    addGeometryObject(id, mesh);

    const TiXmlElement* const channels = trimesh->FirstChildElement("channels");
    for (const TiXmlElement* channel = channels ? channels->FirstChildElement("channel") : nullptr; channel;
         channel = channel->NextSiblingElement("channel")) {
        const char* const channelId = channel->Attribute("id");
        // An entry without an id ends the reading of channels; those read before it stay in the
        // mesh.
        if (!channelId)
            break;
        if (std::strcmp(channelId, "mesh") == 0) {
            readChannel(channel, mesh->getPositions());
            continue;
        }
        if (std::strcmp(channelId, "normals") == 0) {
            readChannel(channel, mesh->getNormals());
            continue;
        }
        int number = 0;
        // The limit is checked before a slot is asked for: 31 is accepted, while 32 or a word that
        // is not a number is logged and skipped. The short circuit keeps number from being
        // compared when nothing was read.
        if (std::sscanf(channelId, "%d", &number) != 1 || number > gobj::TriMesh::kMaxTexChannel) {
            gLog.warning() << "Model " << mPath << ", mesh " << id << ": texture channel '" << channelId
                           << "' ignored (channels run from 0 to " << gobj::TriMesh::kMaxTexChannel << ")"
                           << std::endl;
            continue;
        }
        gobj::MeshChannel* const texChannel = mesh->getTexChannel(number);
        if (!texChannel)
            break;
        readChannel(channel, *texChannel);
    }

    // Refused here rather than read past a list when the display list is compiled.
    const std::string fault = mesh->findFault();
    // A mesh without triangles has no fault and is kept; one with triangles but no normals is
    // refused, as its normal channel is too short.
    if (!fault.empty()) {
        gLog.warning() << "Model " << mPath << ", mesh " << id << " refused: " << fault << std::endl;
        // Comes last, since the mesh may be gone once its entry is erased.
        mGeometryObjects.erase(id);
    }
}

void ModelLoader::finishModel()
{
    buildDisplayLists();
}

// False only when there is no model; a model without a root has nothing to compile and still
// counts as done. The materials have to be loaded by now, because the creator applies them while
// it compiles.
bool ModelLoader::buildDisplayLists()
{
    if (!mModel)
        return false;
    GLVector3<double> centre;
    double radius = 0.0;
    mModel->getBoundingSphere(centre, radius);
    if (HierarchyNode* const root = mModel->getRoot()) {
        GraRepCreator creator;
        root->accept(creator);
    }
    return true;
}

namespace {

// std::atexit takes a plain function without arguments or result, hence this wrapper and the one
// below.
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
    // std::atexit returns 0 on success. Handlers run in the reverse order of their registration,
    // so whichever of the two teardowns is registered last runs first.
    return std::atexit(deleteModelManager) == 0;
}

bool registerModelCacheTeardown()
{
    return std::atexit(deleteModelCache) == 0;
}
