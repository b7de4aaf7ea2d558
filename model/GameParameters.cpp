/*
 * Reads six XML definition files into tables indexed by definition id and answers lookups by that
 * id. Tanks, projectiles, weapons, bonuses and land entities take the strict path: loadStrictFile
 * hands the elements to a reader function, and storeDefinition puts the record in its slot or ends
 * the program over an unusable id. Explosions take a lenient path, where a failed part drops that
 * one definition and loading goes on. The loaders add to the tables without emptying them, so load
 * clears first, and it checks references between tables last, when all of them are filled. Later
 * lookups end the program for an id whose slot is missing or not marked valid.
 */
#include "model/GameParameters.h"

#include "foundation/Application.h"
#include "foundation/DataFiles.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "foundation/XmlFiles.h"
#include "model/StrictAttributes.h"

#include <tinyxml.h>

#include <cstdint>
#include <initializer_list>
#include <sstream>

namespace {

// The first definition element of a file; a file that does not load or lacks the root or
// the first definition ends the program. The document must outlive the element.
const TiXmlElement& firstDefinition(TiXmlDocument& document, const std::string& file, const char* root,
                                    const char* definition)
{
    // The document belongs to the caller because the returned element lives inside its tree; a
    // document local to this function would leave the reference dangling.
    if (!loadXmlFile(document, file))
        dieWithError("Unable to load " + file + " Probably file not exist or isn't a valid XML file");
    const TiXmlElement* rootElement = document.FirstChildElement(root);
    // A missing root passes on as null, so both a wrong root and a root without the definition end
    // in the one message below.
    const TiXmlElement* first = rootElement ? rootElement->FirstChildElement(definition) : nullptr;
    if (!first) {
        dieWithError("There is no data in file " + file + "Need tags " + root + " and " + definition);
    }
    return *first;
}

// Accepts 0 to 9999; kMaxDefinitionId itself is refused. This also caps a table at 10000 records,
// since a table grows to the highest id plus one.
bool isUsableId(int id)
{
    return id >= 0 && id < kMaxDefinitionId;
}

// Stores a record at the index of its id, growing the table with invalid records. An id
// that cannot index a table is refused before it can reach one.
template <typename Record>
void storeDefinition(std::vector<Record>& table, Record record, const char* invalidIdMessage,
                     const std::string& file)
{
    // Must come before the cast to size_t below: an id of -1 would turn into a huge index and the
    // resize would ask for that much memory.
    if (!isUsableId(record.id)) {
        std::ostringstream message;
        message << invalidIdMessage << record.id << " in file " << file;
        dieWithError(message.str());
    }
    const size_t index = static_cast<size_t>(record.id);
    // Ids may come in any order and with gaps. With ids 0 and 3 the table grows to one and then to
    // four records, and slots 1 and 2 keep valid as false. A later id 1 fits without growing.
    if (index >= table.size())
        table.resize(index + 1);
    record.valid = true;
    // A repeated id replaces the earlier record, so the last definition in the file counts.
    table[index] = std::move(record);
}

template <typename Record>
bool isDefined(const std::vector<Record>& table, int id)
{
    // The bounds are tested before the slot is touched, and the flag last, so a gap between
    // defined ids counts as undefined just like an id past the end.
    return id >= 0 && static_cast<size_t>(id) < table.size() && table[static_cast<size_t>(id)].valid;
}

// A definition that names another one the tables lack would end the server the moment it is
// used, in the middle of a match; it is refused here instead, naming both.
template <typename Record>
void requireReference(const std::vector<Record>& table, int id, bool noneAllowed, const std::string& file,
                      const char* what, int ownId, const char* attribute)
{
    // With noneAllowed, -1 stands for "refers to nothing" and passes; other negative ids are still
    // refused.
    if (isDefined(table, id) || (noneAllowed && id == -1))
        return;
    std::ostringstream message;
    // Reads, for example: In file weapons.xml weapon 3 has projectile 7, which is not defined.
    message << "In file " << file << " " << what << " " << ownId << " has " << attribute << " " << id
            << ", which is not defined";
    dieWithError(message.str());
}

// The reference points into the table itself, so it holds only until that table is cleared or
// grows. Callers get no null to test for: a bad id ends the program here.
template <typename Record>
const Record& lookupDefinition(const std::vector<Record>& table, int id, const char* invalidIdMessage)
{
    if (id < 0 || static_cast<size_t>(id) >= table.size() || !table[static_cast<size_t>(id)].valid) {
        std::ostringstream message;
        message << invalidIdMessage << id;
        dieWithError(message.str());
    }
    return table[static_cast<size_t>(id)];
}

// These texts serve both directions: storeDefinition appends the id and the file, lookupDefinition
// the id alone. Each ends in a blank because the number follows directly.
const char* const kTankIdMessage = "Wanted invalid ID for tank parameters ";
const char* const kProjectileIdMessage = "Wanted invalid ID for projectile parameters ";
const char* const kWeaponIdMessage = "Wanted invalid ID for weapon parameters ";
const char* const kBonusIdMessage = "Wanted invalid ID for bonus parameters ";
const char* const kLandEntityIdMessage = "Wanted invalid ID for landsacpe entity ";
const char* const kExplosionIdMessage = "Wanted invalid ID for explosion ";

// Bounds of the values the simulation and the rules rely on. Wide enough for any game the
// tables could mean; what lies outside crashes the physics or plays a wrong game.
const long kMaxAmount = 1000000;
const double kMaxMass = 1e9;
// Also bounds turning_delta_speed, there in both directions.
const double kMaxTopSpeed = 1000.0;
const double kMaxProjectileSpeed = 10000.0;
const double kMaxBlastRadius = 10000.0;
const double kMaxFactor = 1000.0;
// Keeps the factors of a bonus away from zero, because ending the bonus divides by them.
const double kMinFactor = 0.001;
// One hour, 3600000 ms, which still fits the int fields it bounds.
const long kMaxMilliseconds = 3600 * 1000;

// Like the other strict readers, returns a record whose valid flag is still false; storeDefinition
// sets it once the id has been accepted.
TankParams readTank(const StrictAttributes& attributes)
{
    TankParams record;
    record.id = attributes.integer("id");
    record.name = attributes.text("name");
    // The drive divides by the top speed and by the weight (an integer).
    record.max_speed = attributes.realWithin("max_speed", 0.001, kMaxTopSpeed);
    // The upper bound is what the int field can hold, not a rule of the game.
    record.engine_power = attributes.integerWithin("engine_power", 0, INT32_MAX);
    // A tank without a hit point would be a wreck from its first moment.
    record.hp = attributes.integerWithin("hp", 1, kMaxAmount);
    // The most damage, in percent, that armour can take off.
    record.armour = attributes.integerWithin("armour", 0, 100);
    record.turning = attributes.integer("turning");
    record.turning_delta_speed = attributes.realWithin("turning_delta_speed", -kMaxTopSpeed, kMaxTopSpeed);
    record.turning_user_info = attributes.text("turning_user_info");
    // The minimum of 1.0 matters because the weight is used as an integer: 0.5 would be cut to 0
    // and the drive would divide by it.
    record.weight = attributes.realWithin("weight", 1.0, kMaxMass);
    record.model = attributes.fileName("model");
    record.engine_sound = attributes.fileName("engine_sound");
    // Not covered by checkReferences, so an id without a definition shows up only when
    // getExplosionParams is asked for it.
    record.explosion_id = attributes.integer("explosion_id");
    return record;
}

ProjectileParams readProjectile(const StrictAttributes& attributes)
{
    ProjectileParams record;
    record.id = attributes.integer("id");
    record.name = attributes.text("name");
    record.model = attributes.fileName("model");
    record.shoot_sound = attributes.fileName("shoot_sound");
    record.speed = attributes.realWithin("speed", 0.0, kMaxProjectileSpeed);
    // Becomes the mass of a physical body, which must be positive.
    record.weight = attributes.realWithin("weight", 0.001, kMaxMass);
    record.damage_min = attributes.integerWithin("damage_min", 0, kMaxAmount);
    record.damage_max = attributes.integerWithin("damage_max", 0, kMaxAmount);
    // The two ranges above would let a minimum of 50 stand beside a maximum of 10; only this call
    // looks at the pair.
    attributes.requireOrdered("damage_min", record.damage_min, "damage_max", record.damage_max);
    record.piercing = attributes.flag("piercing");
    record.radius = attributes.realWithin("radius", 0.0, kMaxBlastRadius);
    record.carry_max = attributes.integerWithin("carry_max", 0, kMaxAmount);
    record.explosion_hit_ground_id = attributes.integer("explosion_hit_ground_id");
    record.explosion_hit_entity_id = attributes.integer("explosion_hit_entity_id");
    return record;
}

WeaponParams readWeapon(const StrictAttributes& attributes)
{
    WeaponParams record;
    record.id = attributes.integer("id");
    record.name = attributes.text("name");
    record.model = attributes.fileName("model");
    record.icon = attributes.fileName("icon");
    // A time in milliseconds here, whereas the attribute of the same name in a bonus is a factor.
    record.reload_time = attributes.realWithin("reload_time", 0.0, kMaxMilliseconds);
    // Checked against the projectile table later, in checkReferences; at this point only the
    // number is taken.
    record.projectile = attributes.integer("projectile");
    record.change_in_time = attributes.integerWithin("change_in_time", 0, kMaxMilliseconds);
    record.change_out_time = attributes.integerWithin("change_out_time", 0, kMaxMilliseconds);
    record.pitch_min = attributes.realWithin("pitch_min", -90.0, 90.0);
    record.pitch_max = attributes.realWithin("pitch_max", -90.0, 90.0);
    // Both angles can lie within -90 to 90 and still be the wrong way round, so their order is
    // checked separately.
    attributes.requireOrdered("pitch_min", record.pitch_min, "pitch_max", record.pitch_max);
    return record;
}

BonusParams readBonus(const StrictAttributes& attributes)
{
    BonusParams record;
    record.id = attributes.integer("id");
    record.name = attributes.text("name");
    record.model = attributes.fileName("model");
    record.pick_message = attributes.text("pick_message");
    record.pick_sound = attributes.fileName("pick_sound");
    record.icon = attributes.fileName("icon");
    // Bounded only by the int field, so unlike the weapon times it may exceed an hour.
    record.duration = attributes.integerWithin("duration", 0, INT32_MAX);
    record.outlive_tank = attributes.flag("outlive_tank");
    record.drop_on_expire = attributes.flag("drop_on_expire");
    record.HP_change = attributes.integer("HP_change");
    record.ammo_addition = attributes.integer("ammo_addition");
    // Here and in weapon below, -1 means none; checkReferences demands a defined projectile or
    // weapon for other values.
    record.ammo_type = attributes.integer("ammo_type");
    // Factors, undone by dividing when the bonus ends.
    record.max_speed = attributes.realWithin("max_speed", kMinFactor, kMaxFactor);
    // Multiplies a weapon's reload time, so 0.5 halves the wait and 2.0 doubles it; 1.0 changes
    // nothing.
    record.reload_time = attributes.realWithin("reload_time", kMinFactor, kMaxFactor);
    record.damage = attributes.realWithin("damage", kMinFactor, kMaxFactor);
    record.armour = attributes.integer("armour");
    record.invulnerability = attributes.flag("invulnerability");
    record.invisibility = attributes.flag("invisibility");
    record.weapon = attributes.integer("weapon");
    return record;
}

LandEntityParams readLandEntity(const StrictAttributes& attributes)
{
    LandEntityParams record;
    record.id = attributes.integer("id");
    record.name = attributes.text("name");
    record.model = attributes.fileName("model");
    return record;
}

// Reads every definition element of a strict file into its table. The element's tag is
// not checked after the first: whatever follows inside the root is a definition.
template <typename Record, typename Reader>
void loadStrictFile(const std::string& file, const char* root, const char* definition, Reader readRecord,
                    std::vector<Record>& table, const char* invalidIdMessage,
                    std::vector<std::string>* modelNames)
{
    TiXmlDocument document;
    // The elements belong to the document declared above, which therefore has to outlive the loop.
    // Records are copies and do not depend on it.
    for (const TiXmlElement* element = &firstDefinition(document, file, root, definition); element;
         element = element->NextSiblingElement()) {
        Record record = readRecord(StrictAttributes(*element, file));
        // Has to happen before the record is moved into the table, which would leave its model
        // name unspecified. The name of a definition later replaced by one with the same id stays
        // in the list.
        if (modelNames)
            modelNames->push_back(record.model);
        storeDefinition(table, std::move(record), invalidIdMessage, file);
    }
}

// --- Explosion value forms: lenient, each failure only drops the definition. ---

const TiXmlElement* childPath(const TiXmlElement* element, std::initializer_list<const char*> path)
{
    // Follows the first child of each name, so {"velocity", "magnitude", "random"} leads to
    // velocity/magnitude/random. A missing step or a null start gives null, which the read
    // functions below report as a failed part, so callers need no checks of their own.
    for (const char* name : path) {
        if (!element)
            return nullptr;
        element = element->FirstChildElement(name);
    }
    return element;
}

// An attribute as a stream reads it: leading blanks skipped, trailing text ignored.
template <typename T>
bool readAttribute(const TiXmlElement* element, const char* name, T& value)
{
    // For a number, "12abc" reads as 12; for a string, the first word is taken, and blank text
    // fails.
    const char* text = element ? element->Attribute(name) : nullptr;
    if (!text)
        return false;
    std::istringstream stream(text);
    // Read into a local because a failed extraction can overwrite its target; the caller's value,
    // often a default, must survive a failure.
    T read;
    if (!(stream >> read))
        return false;
    value = read;
    return true;
}

// A file name attribute that may be empty to say "none"; only its first word counts.
bool readOptionalWord(const TiXmlElement* element, const char* name, std::string& value)
{
    const char* text = element ? element->Attribute(name) : nullptr;
    if (!text)
        return false;
    std::istringstream stream(text);
    std::string word;
    // The result of the extraction is left untested on purpose of the rule above: blank text
    // leaves the word empty and still counts as read. Only a missing attribute returns false.
    stream >> word;
    value = platform::normalisePath(word);
    return true;
}

// Looks at the first child node alone. If a comment or another element stands before the text, the
// result is null, as it is for an empty or missing element. The pointer belongs to the document.
const char* firstChildText(const TiXmlElement* element)
{
    const TiXmlNode* child = element ? element->FirstChild() : nullptr;
    const TiXmlText* text = child ? child->ToText() : nullptr;
    return text ? text->Value() : nullptr;
}

// The element's text, converted only when the whole text is a number; a text that is not
// one keeps the field as it was.
bool readText(const TiXmlElement* element, float& value)
{
    // The return value tells whether there was text, not whether it was a number: "abc" leaves the
    // field alone and returns true, so the definition is not dropped for it.
    const char* text = firstChildText(element);
    if (!text)
        return false;
    double converted = 0.0;
    if (try_get_double(text, converted))
        value = static_cast<float>(converted);
    return true;
}

// The whole text has to convert to an integer, so text such as "12 pieces" leaves the field at its
// earlier value.
bool readText(const TiXmlElement* element, int& value)
{
    const char* text = firstChildText(element);
    if (!text)
        return false;
    long converted = 0;
    if (try_get_long(text, converted))
        value = static_cast<int>(converted);
    return true;
}

// Numbers separated by white space, up to the first token that is not one.
bool readNumberList(const TiXmlElement* element, std::vector<float>& values)
{
    const char* text = firstChildText(element);
    if (!text)
        return false;
    // Cleared only once text is found, so a missing element leaves the old list. "1 0.5 x 2" gives
    // 1 and 0.5; text that starts with a word gives an empty list and still returns true.
    values.clear();
    std::istringstream stream(text);
    float number = 0.0f;
    while (stream >> number)
        values.push_back(number);
    return true;
}

bool readRange(const TiXmlElement* element, ExplosionRandomRange& range)
{
    // Both ends are read before the results are combined; joined directly with &&, a missing
    // "from" would keep "to" from being read. The order of the two values is not checked.
    const bool from = readAttribute(element, "from", range.from);
    const bool to = readAttribute(element, "to", range.to);
    return from && to;
}

bool readRandomVector(const TiXmlElement* element, ExplosionRandomVector& vector)
{
    // The deviance is an attribute and the vector is the text of the same element, as in a
    // random_vector with deviance="10" around "0 1 0". Both are needed; the count of numbers is
    // not checked.
    const bool deviance = readAttribute(element, "deviance", vector.deviance);
    const bool numbers = readNumberList(element, vector.vector);
    return deviance && numbers;
}

// The match is exact, including case. An unknown type means no blending and does not fail the
// definition.
int blendingOf(const std::string& type)
{
    if (type == "interpolation")
        return kBlendingInterpolation;
    if (type == "additive")
        return kBlendingAdditive;
    return kBlendingNone;
}

} // namespace

// Without an emitter element the paths below all come out null and the result is false. On failure
// the record may be partly filled.
bool readEmitter(const TiXmlElement& explosion, ExplosionParams& record)
{
    const TiXmlElement* emitter = explosion.FirstChildElement("emitter");
    ExplosionEmitterParams& values = record.emitter;
    bool ok = readText(childPath(emitter, {"particles_count", "initial"}), values.particles_initial);
    // The call stands to the left of && ok so that it runs even after an earlier failure; with ok
    // first, the remaining parts would be skipped. The same order is kept in readParticle and
    // readExplosion.
    ok = readText(childPath(emitter, {"particles_count", "max"}), values.particles_max) && ok;
    ok = readText(childPath(emitter, {"speed"}), values.speed) && ok;
    ok = readText(childPath(emitter, {"stop_emit"}), values.stop_emit) && ok;
    return ok;
}

// Every part read here is required, down to the size. As in readEmitter, a missing particle
// element fails them all, and a failed record may hold some of its values.
bool readParticle(const TiXmlElement& explosion, ExplosionParams& record)
{
    const TiXmlElement* particle = explosion.FirstChildElement("particle");
    ExplosionParticleParams& values = record.particle;
    bool ok = readText(childPath(particle, {"position", "radius"}), values.position_radius);
    ok = readRange(childPath(particle, {"position", "height", "random"}), values.position_height) && ok;
    ok = readRandomVector(childPath(particle, {"velocity", "direction", "random_vector"}),
                          values.velocity_direction) && ok;
    ok = readRange(childPath(particle, {"velocity", "magnitude", "random"}), values.velocity_magnitude) && ok;
    ok = readRange(childPath(particle, {"velocity", "acceleration", "random"}), values.velocity_acceleration)
         && ok;
    ok = readRandomVector(childPath(particle, {"velocity", "global_acceleration", "random_vector"}),
                          values.velocity_global_acceleration) && ok;
    ok = readRange(childPath(particle, {"time", "birth", "random"}), values.time_birth) && ok;
    ok = readRange(childPath(particle, {"time", "spanlife", "random"}), values.time_spanlife) && ok;
    // Required as text, but a list shorter than four numbers is accepted as it stands.
    ok = readNumberList(childPath(particle, {"color", "rgba"}), values.color) && ok;

    const TiXmlElement* sprite = childPath(particle, {"sprite", "file"});
    ok = readAttribute(sprite, "src", values.sprite_file) && ok;
    values.sprite_file = platform::normalisePath(values.sprite_file);
    // Unlike the sound of an explosion, this attribute must be present; leaving it empty says
    // there is no separate alpha file.
    ok = readOptionalWord(sprite, "explicit_alpha", values.explicit_alpha) && ok;

    std::string blending;
    // A type has to be given even for no blending, because a missing or blank attribute fails the
    // definition; any word that blendingOf does not know will do.
    ok = readAttribute(childPath(particle, {"blending"}), "type", blending) && ok;
    values.blending = blendingOf(blending);

    ok = readText(childPath(particle, {"size"}), values.size) && ok;
    return ok;
}

bool readExplosion(const TiXmlElement& explosion, ExplosionParams& record)
{
    // The sound is optional: no element, no attribute or an empty name all mean silence.
    record.sound.clear();
    // The result is dropped because silence is allowed. The clear above matters when a caller
    // passes in a record used before: a missing attribute leaves the string untouched.
    readOptionalWord(childPath(&explosion, {"sound", "file"}), "src", record.sound);

    bool ok = readAttribute(&explosion, "id", record.id);
    // An unusable id only fails this definition, whereas storeDefinition would end the program. It
    // is also what lets loadExplosions use the id as an index. At this point ok speaks for the id
    // alone, so the range is tested only when a number was read.
    if (ok && !isUsableId(record.id)) {
        gLog.error() << kExplosionIdMessage << record.id << std::endl;
        ok = false;
    }
    ok = readText(childPath(&explosion, {"duration"}), record.duration) && ok;
    ok = readEmitter(explosion, record) && ok;

    const TiXmlElement* next = childPath(&explosion, {"next_explosion"});
    // The element is required even when nothing follows: it then carries id="-1", and still needs
    // a text for the delay. The id is not compared with the table, as the explosion it names may
    // come later in the file.
    ok = readAttribute(next, "id", record.next_explosion_id) && ok;
    ok = readText(next, record.next_explosion_delay) && ok;

    ok = readParticle(explosion, record) && ok;
    return ok;
}

GameParameters::GameParameters() = default;
GameParameters::~GameParameters() = default;

// The model names go with the tables because the loaders append to them; kept, they would be
// listed twice after a second load.
void GameParameters::clear()
{
    mTanks.clear();
    mProjectiles.clear();
    mWeapons.clear();
    mBonuses.clear();
    mLandEntities.clear();
    mExplosions.clear();
    mModelNames.clear();
}

void GameParameters::load()
{
    clear();
    loadTanks(locateFile(gSettings.getString("tanks_definitions")));
    loadProjectiles(locateFile(gSettings.getString("projectiles_definitions")));
    // Kept in a variable, like the bonus file below, because checkReferences names the file in its
    // message.
    const std::string weaponsFile = locateFile(gSettings.getString("weapons_definitions"));
    loadWeapons(weaponsFile);
    const std::string bonusFile = locateFile(gSettings.getString("bonus_definitions"));
    loadBonuses(bonusFile);
    loadLandEntities(locateFile(gSettings.getString("land_entities_definitions")));
    loadExplosions(locateFile(gSettings.getString("explosions_definitions")));
    // Comes after all loaders, since a bonus refers to both projectiles and weapons, and an empty
    // table would make every reference into it fatal.
    checkReferences(weaponsFile, bonusFile);
}

// Explosion ids are left out: only the client draws explosions, the server never looks one up.
void GameParameters::checkReferences(const std::string& weaponsFile, const std::string& bonusFile) const
{
    for (const WeaponParams& weapon : mWeapons) {
        // Gaps have to be skipped: an unfilled record has projectile -1, which is not allowed for
        // a weapon and would end the program.
        if (weapon.valid)
            requireReference(mProjectiles, weapon.projectile, false, weaponsFile, "weapon", weapon.id, "projectile");
    }
    for (const BonusParams& bonus : mBonuses) {
        if (!bonus.valid)
            continue;
        // A bonus may do without ammunition or a weapon, so -1 passes in both checks.
        requireReference(mProjectiles, bonus.ammo_type, true, bonusFile, "bonus", bonus.id, "ammo_type");
        requireReference(mWeapons, bonus.weapon, true, bonusFile, "bonus", bonus.id, "weapon");
    }
}

void GameParameters::loadTanks(const std::string& path)
{
    loadStrictFile(path, "tanks", "tank", readTank, mTanks, kTankIdMessage, &mModelNames);
}

void GameParameters::loadProjectiles(const std::string& path)
{
    loadStrictFile(path, "projectiles", "projectile", readProjectile, mProjectiles, kProjectileIdMessage,
                   &mModelNames);
}

void GameParameters::loadWeapons(const std::string& path)
{
    // The null list keeps weapon models out of mModelNames.
    loadStrictFile(path, "weapons", "weapon", readWeapon, mWeapons, kWeaponIdMessage, nullptr);
}

void GameParameters::loadBonuses(const std::string& path)
{
    loadStrictFile(path, "bonuses", "bonus", readBonus, mBonuses, kBonusIdMessage, &mModelNames);
}

void GameParameters::loadLandEntities(const std::string& path)
{
    loadStrictFile(path, "land_entities", "entity", readLandEntity, mLandEntities, kLandEntityIdMessage,
                   &mModelNames);
}

void GameParameters::loadExplosions(const std::string& path)
{
    TiXmlDocument document;
    for (const TiXmlElement* element = &firstDefinition(document, path, "explosions", "explosion"); element;
         element = element->NextSiblingElement()) {
        // A new record for each element, so that values missing from one explosion start from the
        // defaults and not from the one before.
        ExplosionParams record;
        // A dropped definition leaves its slot as it was: a gap, or an earlier explosion with the
        // same id. Only a file that does not load or lacks its first definition is fatal here.
        if (!readExplosion(*element, record)) {
            gLog.error() << "Can't load explosion!" << std::endl;
            continue;
        }
        // Cast without a test because readExplosion returns true only for an id from 0 to 9999.
        // Growth, gaps and repeated ids then work as in storeDefinition.
        const size_t index = static_cast<size_t>(record.id);
        if (index >= mExplosions.size())
            mExplosions.resize(index + 1);
        record.valid = true;
        mExplosions[index] = std::move(record);
    }
}

const TankParams& GameParameters::getTankParams(int id) const
{
    return lookupDefinition(mTanks, id, kTankIdMessage);
}

const ProjectileParams& GameParameters::getProjectileParams(int id) const
{
    return lookupDefinition(mProjectiles, id, kProjectileIdMessage);
}

const WeaponParams& GameParameters::getWeaponParams(int id) const
{
    return lookupDefinition(mWeapons, id, kWeaponIdMessage);
}

const BonusParams& GameParameters::getBonusParams(int id) const
{
    return lookupDefinition(mBonuses, id, kBonusIdMessage);
}

const LandEntityParams& GameParameters::getLandEntityParams(int id) const
{
    return lookupDefinition(mLandEntities, id, kLandEntityIdMessage);
}

// A definition dropped while loading counts as missing, so asking for it ends the program; callers
// have to test for -1 themselves before following next_explosion_id.
const ExplosionParams& GameParameters::getExplosionParams(int id) const
{
    return lookupDefinition(mExplosions, id, kExplosionIdMessage);
}

// Refills the shared gGameParameters. References obtained from its lookups before this call no
// longer hold afterwards.
void loadDefinitionTables()
{
    gGameParameters.load();
}
