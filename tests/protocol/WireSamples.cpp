/*
 * Builds fixed sample messages and turns messages into text, so that both ends of a connection can
 * be compared by comparing strings. The samples depend only on constants, ids and seeds, so the
 * process that sends a state and the test that expects it build the same one. The small builders
 * fill one record each, drawing floats from floatAt; append puts the records into the sequences of
 * a NETGameState. The describe functions write floating-point values as their bits, because ==
 * would take 0.0 and -0.0 for equal and a NaN for different from itself.
 */
#include "WireSamples.h"

#include <cfloat>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace wire_samples {
namespace {

// memcpy reads the representation without breaking the aliasing rules and without any conversion,
// so NaN payloads and the sign of zero survive. 1.0f gives 3f800000.
uint32_t bitsOf(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The overload is chosen by the argument's type; a double passed here keeps all its 64 bits
// instead of being narrowed to float.
uint64_t bitsOf(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The inverse of bitsOf, needed for a NaN with a chosen payload, which has no literal.
float floatOfBits(uint32_t bits)
{
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Values where a float that passes through anything else than 4 octets would change.
const std::vector<float>& edgeFloats()
{
    // These take the indices 0 to 12 of floatAt, the NaN being 12. The seeds in everyKindOfRecord
    // count on that, so a value put in or taken out shifts which member gets which value.
    static const std::vector<float> values = {
        0.0f, -0.0f, 1.0f, -1.5f, 3.14159265f, -1234.5678f, FLT_MIN,
        std::numeric_limits<float>::denorm_min(), FLT_MAX, -FLT_MAX,
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        floatOfBits(0x7fc12345u) /* quiet NaN with a payload */};
    return values;
}

// Past the 13 edge values an index gives a computed one: index 13 gives (13 - 48) * 1021.37 / 16,
// about -2234.25. The growing divisor keeps the values from simply repeating every 97 indices.
float floatAt(size_t index)
{
    const std::vector<float>& edges = edgeFloats();
    if (index < edges.size())
        return edges[index];
    // The remainder is cast to a signed type before 48 is taken off; in size_t a remainder below
    // 48 would wrap to a huge number instead of going negative.
    return static_cast<float>((static_cast<long>(index % 97) - 48) * 1021.37 / static_cast<double>(index + 3));
}

// Consecutive values for the members of one record, starting at a record-specific index.
class FloatSource {
public:
    explicit FloatSource(size_t start) : mNext(start) {}
    // Members get their values in the order of the calls, so reordering the assignments in a
    // builder changes the sample.
    float next() { return floatAt(mNext++); }

private:
    size_t mNext;
};

// Uses ten floats, the indices seed to seed + 9. The time stamp follows from the id: -2 gives -23,
// and the largest int32_t gives 2147483628 after wrapping.
NETHistoryPoint historyPoint(int32_t id, size_t seed)
{
    FloatSource f(seed);
    NETHistoryPoint point;
    point.entityId = id;
    point.posX = f.next();
    point.posY = f.next();
    point.posZ = f.next();
    point.rotX = f.next();
    point.rotY = f.next();
    point.rotZ = f.next();
    point.rotW = f.next();
    point.velX = f.next();
    point.velY = f.next();
    point.velZ = f.next();
    // Wraps round for the extreme ids, as the wire's 32 bits do, without overflowing an int.
    point.timeStamp = static_cast<int32_t>(static_cast<uint32_t>(id) * 3u - 17u);
    return point;
}

// The base point uses the indices seed to seed + 9, so the two turret values go on at seed + 10
// and seed + 11. An even id has weapon -1 and no ammunition. For id -9 the weapon is -4, since %
// keeps the sign of the left operand, with ammunition -63, hit points 109 and armour -9.
NETTankHistoryPoint tankPoint(int32_t id, size_t seed)
{
    FloatSource f(seed + 10);
    NETTankHistoryPoint point;
    point.basePoint = historyPoint(id, seed);
    point.gunPitch = f.next();
    point.turretYaw = f.next();
    point.weaponId = id % 2 == 0 ? -1 : id % 5;
    point.currentAmmo = point.weaponId == -1 ? 0 : id * 7;
    point.hitPoints = 100 - id;
    point.armour = id % 101;
    return point;
}

NETCollision collision(int32_t projectileId, int32_t hitEntityId, size_t seed)
{
    FloatSource f(seed);
    NETCollision hit;
    hit.projectileId = projectileId;
    hit.hitEntityId = hitEntityId;
    hit.posX = f.next();
    hit.posY = f.next();
    hit.posZ = f.next();
    hit.normalX = f.next();
    hit.normalY = f.next();
    hit.normalZ = f.next();
    return hit;
}

// The parameters do not follow the order of the assignments below: the entity id comes first. All
// three ids are int32_t, so the compiler will not notice swapped arguments.
NETNewObject newObject(int32_t entityId, int32_t definitionId, int32_t playerId, size_t seed)
{
    FloatSource f(seed);
    NETNewObject object;
    object.posX = f.next();
    object.posY = f.next();
    object.posZ = f.next();
    object.rotX = f.next();
    object.rotY = f.next();
    object.rotZ = f.next();
    object.rotW = f.next();
    object.definitionId = definitionId;
    object.playerId = playerId;
    object.entityId = entityId;
    return object;
}

NETNewBonusBox newBonusBox(int32_t entityId, int32_t definitionId, size_t seed)
{
    FloatSource f(seed);
    NETNewBonusBox box;
    box.posX = f.next();
    box.posY = f.next();
    box.posZ = f.next();
    box.rotX = f.next();
    box.rotY = f.next();
    box.rotZ = f.next();
    box.rotW = f.next();
    box.definitionId = definitionId;
    box.entityId = entityId;
    return box;
}

// The numbers follow from the id but differ from one another, so that swapped fields show up: id
// 15 gives 31 deaths, -15 kills, score 147 and slot 15.
NETPlayer player(const char* name, int32_t id, bool ready)
{
    NETPlayer record;
    // Assigning a const char* copies the text, which is why longSequences may pass the c_str() of
    // a temporary.
    record.playerName = name;
    record.playerId = id;
    record.deaths = id * 2 + 1;
    record.kills = -id;
    record.score = id * 10 - 3;
    record.slot = id;
    record.ready = ready;
    return record;
}

NETNewPlayer newPlayer(int32_t id, const char* name)
{
    NETNewPlayer record;
    record.playerId = id;
    record.playerName = name;
    return record;
}

NETConditionStatus condition(const char* name, int32_t limit, int32_t current)
{
    NETConditionStatus status;
    status.conditionName = name;
    status.limit = limit;
    status.current = current;
    return status;
}

// Every octet value, zero included, somewhere in the block.
NETDebugText debugText(int32_t value1, int32_t value2, unsigned shift)
{
    NETDebugText text;
    // The 1024 octets run through the 256 values four times, starting at shift; with shift 5 the
    // block begins 5, 6, 7.
    for (unsigned i = 0; i < 1024; ++i)
        text.textBlock[i] = static_cast<CORBA::Char>((i + shift) & 0xff);
    text.value1 = value1;
    text.value2 = value2;
    return text;
}

// Works for records, numbers and strings alike. A slot may only be written once it lies within the
// length, so the sequence grows first.
template <typename Sequence, typename Element>
void append(Sequence& sequence, const Element& element)
{
    const CORBA::ULong length = sequence.length();
    sequence.length(length + 1);
    sequence[length] = element;
}

NETGameState emptyState()
{
    // The sequences start out empty, but the plain number members have no initial value of their
    // own and have to be set.
    NETGameState state;
    state.gameStateNumber = 0;
    state.stateOfGame = -1;
    return state;
}

// The seeds are small so that the floats come mostly from the edge values. The collisions with
// seeds 0 and 6 cover the indices 0 to 11 between them. The NaN at 12 turns up in velZ of the
// second basic point, turretYaw of the first tank point, gunPitch of the second and rotZ of the
// projectile.
NETGameState everyKindOfRecord()
{
    NETGameState state;
    state.gameStateNumber = 20;
    append(state.commands, "reconnect");
    // An empty string must still arrive as an element of its own, between its two neighbours.
    append(state.commands, "");
    // Holds characters beyond ASCII, some of them outside ISO 8859-1, so the octets of the text
    // have to pass unconverted.
    append(state.commands, "chatmessage #Operator: Grüße, ξ → ✓");
    append(state.collisions, collision(42, -1, 0));
    append(state.collisions, collision(-7, std::numeric_limits<int32_t>::min(), 6));
    append(state.history.basicPoints, historyPoint(-2, 0));
    append(state.history.basicPoints, historyPoint(std::numeric_limits<int32_t>::max(), 3));
    append(state.history.tankPoints, tankPoint(4, 1));
    append(state.history.tankPoints, tankPoint(-9, 2));
    append(state.newObjects.newTanks, newObject(5, 0, 1, 0));
    append(state.newObjects.newProjectiles, newObject(-100, 3, -1, 7));
    append(state.newObjects.newBonusBoxes, newBonusBox(77, 2, 5));
    append(state.deletedObjects, -1);
    append(state.deletedObjects, std::numeric_limits<int32_t>::min());
    append(state.changedPlayers, player("Ann", 0, true));
    append(state.changedPlayers, player("", 15, false));
    append(state.newPlayers, newPlayer(3, "Bot Tomáš"));
    append(state.deletedPlayers, 12);
    append(state.conditionStatuses, condition("fraglimit", 20, 3));
    append(state.conditionStatuses, condition("timelimit", 600000, 0));
    state.stateOfGame = 1;
    append(state.debugTexts, debugText(-1, std::numeric_limits<int32_t>::max(), 0));
    return state;
}

// Tests bulk rather than odd values. At the record sizes that WireFormatTest expects, the history
// points alone take 5000 * 48 + 3000 * 72 = 456000 octets.
NETGameState longSequences()
{
    NETGameState state;
    state.gameStateNumber = std::numeric_limits<int32_t>::max();
    // Command i is one letter repeated i % 300 times: 27 gives 27 times "b", while 0, 300, 600 and
    // 900 give empty strings. The changing lengths also vary the padding before the next string's
    // count.
    for (int32_t i = 0; i < 1000; ++i)
        append(state.commands, std::string(static_cast<size_t>(i % 300), static_cast<char>('a' + i % 26)).c_str());
    for (int32_t i = 0; i < 2000; ++i)
        append(state.collisions, collision(i, i % 3 == 0 ? -1 : i + 1, static_cast<size_t>(i)));
    for (int32_t i = 0; i < 5000; ++i)
        append(state.history.basicPoints, historyPoint(-i, static_cast<size_t>(i)));
    for (int32_t i = 0; i < 3000; ++i)
        append(state.history.tankPoints, tankPoint(i, static_cast<size_t>(i) * 5));
    // The offsets 0, 2 and 4 on the seed give the three kinds different floats in the same round,
    // so mixed-up sequences would show.
    for (int32_t i = 0; i < 1500; ++i) {
        append(state.newObjects.newTanks, newObject(i, i % 4, i % 16, static_cast<size_t>(i)));
        append(state.newObjects.newProjectiles, newObject(-i, i % 6, i % 16, static_cast<size_t>(i) + 2));
        append(state.newObjects.newBonusBoxes, newBonusBox(i * 2, i % 5, static_cast<size_t>(i) + 4));
    }
    // Runs from -2000 to 1999, through zero.
    for (int32_t i = 0; i < 4000; ++i)
        append(state.deletedObjects, i - 2000);
    // The names of the changed players grow from empty to 299 characters.
    for (int32_t i = 0; i < 300; ++i) {
        append(state.changedPlayers, player(std::string(static_cast<size_t>(i), 'p').c_str(), i, i % 2 == 0));
        append(state.newPlayers, newPlayer(i, std::to_string(i).c_str()));
        append(state.deletedPlayers, -i);
    }
    append(state.conditionStatuses, condition("fraglimit", 0, 0));
    state.stateOfGame = 2;
    // Each block starts one octet value later than the one before, so blocks that change places
    // are noticed.
    for (int32_t i = 0; i < 64; ++i)
        append(state.debugTexts, debugText(i, -i, static_cast<unsigned>(i)));
    return state;
}

// Collects name=value pairs in one stream. The overloads pick the notation by the value's type,
// and returning *this allows the calls to be chained.
class Describer {
public:
    Describer& field(const char* name, int32_t value)
    {
        mText << ' ' << name << '=' << value;
        return *this;
    }
    Describer& field(const char* name, float value)
    {
        // std::hex stays in force on the stream, so std::dec must follow, or the next integer
        // would come out in hexadecimal. The "f" marks the digits as float bits: -0.0f reads
        // f80000000.
        mText << ' ' << name << "=f" << std::hex << bitsOf(value) << std::dec;
        return *this;
    }
    Describer& field(const char* name, const char* value)
    {
        // The quotes make an empty string visible. Quotes and line breaks within the text are not
        // escaped.
        mText << ' ' << name << "=\"" << value << '"';
        return *this;
    }
    // Begins a new line; the fields added afterwards go onto it, up to the next heading.
    void line(const std::string& heading) { mText << '\n' << heading; }
    std::string text() const { return mText.str(); }

private:
    std::ostringstream mText;
};

void describePoint(Describer& out, const NETHistoryPoint& p)
{
    out.field("entityId", p.entityId).field("posX", p.posX).field("posY", p.posY).field("posZ", p.posZ);
    out.field("rotX", p.rotX).field("rotY", p.rotY).field("rotZ", p.rotZ).field("rotW", p.rotW);
    out.field("velX", p.velX).field("velY", p.velY).field("velZ", p.velZ).field("timeStamp", p.timeStamp);
}

// Takes seven loose floats because NETNewObject and NETNewBonusBox share these members but are
// separate types.
void describePlacement(Describer& out, float x, float y, float z, float rx, float ry, float rz, float rw)
{
    out.field("posX", x).field("posY", y).field("posZ", z);
    out.field("rotX", rx).field("rotY", ry).field("rotZ", rz).field("rotW", rw);
}

} // namespace

// A sample's position is its number in the command "state N", so both processes must use the same
// list in the same order. The entries hold builder functions; a state is only built when build is
// called.
const std::vector<StateSample>& gameStates()
{
    static const std::vector<StateSample> samples = {
        {"every sequence empty, number 0, no match state", emptyState},
        {"every kind of record, negative ids and edge floats", everyKindOfRecord},
        {"long sequences", longSequences},
    };
    return samples;
}

// Two states count as equal when these texts are equal, so a member that is left out here could
// change on the way without a test noticing. A member added to a record needs its field here as
// well as a value in the builders.
std::string describe(const NETGameState& s)
{
    Describer out;
    out.field("gameStateNumber", s.gameStateNumber).field("stateOfGame", s.stateOfGame);
    for (CORBA::ULong i = 0; i < s.commands.length(); ++i)
        out.field("command", s.commands[i].in());
    for (CORBA::ULong i = 0; i < s.collisions.length(); ++i) {
        const NETCollision& c = s.collisions[i];
        out.line("collision");
        out.field("projectileId", c.projectileId).field("hitEntityId", c.hitEntityId);
        out.field("posX", c.posX).field("posY", c.posY).field("posZ", c.posZ);
        out.field("normalX", c.normalX).field("normalY", c.normalY).field("normalZ", c.normalZ);
    }
    for (CORBA::ULong i = 0; i < s.history.basicPoints.length(); ++i) {
        out.line("basicPoint");
        describePoint(out, s.history.basicPoints[i]);
    }
    for (CORBA::ULong i = 0; i < s.history.tankPoints.length(); ++i) {
        const NETTankHistoryPoint& t = s.history.tankPoints[i];
        out.line("tankPoint");
        describePoint(out, t.basePoint);
        out.field("gunPitch", t.gunPitch).field("turretYaw", t.turretYaw).field("weaponId", t.weaponId);
        out.field("currentAmmo", t.currentAmmo).field("hitPoints", t.hitPoints).field("armour", t.armour);
    }
    // Tanks and projectiles use the same record type, so one loop serves both.
    const NETNewObjectSeq* const objectKinds[] = {&s.newObjects.newTanks, &s.newObjects.newProjectiles};
    for (const NETNewObjectSeq* objects : objectKinds) {
        for (CORBA::ULong i = 0; i < objects->length(); ++i) {
            const NETNewObject& o = (*objects)[i];
            // The address of the sequence tells which kind it is; without the heading, a tank that
            // arrived among the projectiles could read the same.
            out.line(objects == &s.newObjects.newTanks ? "newTank" : "newProjectile");
            describePlacement(out, o.posX, o.posY, o.posZ, o.rotX, o.rotY, o.rotZ, o.rotW);
            out.field("definitionId", o.definitionId).field("playerId", o.playerId).field("entityId", o.entityId);
        }
    }
    for (CORBA::ULong i = 0; i < s.newObjects.newBonusBoxes.length(); ++i) {
        const NETNewBonusBox& b = s.newObjects.newBonusBoxes[i];
        out.line("newBonusBox");
        describePlacement(out, b.posX, b.posY, b.posZ, b.rotX, b.rotY, b.rotZ, b.rotW);
        out.field("definitionId", b.definitionId).field("entityId", b.entityId);
    }
    // This heading and the one for deletedPlayers are written even when there are no ids. Both
    // lists name their entries "id", and only the headings tell them apart.
    out.line("deletedObjects");
    for (CORBA::ULong i = 0; i < s.deletedObjects.length(); ++i)
        out.field("id", s.deletedObjects[i]);
    for (CORBA::ULong i = 0; i < s.changedPlayers.length(); ++i) {
        const NETPlayer& p = s.changedPlayers[i];
        out.line("changedPlayer");
        out.field("playerName", p.playerName.in()).field("playerId", p.playerId).field("deaths", p.deaths);
        out.field("kills", p.kills).field("score", p.score).field("slot", p.slot);
        out.field("ready", static_cast<int32_t>(p.ready));
    }
    for (CORBA::ULong i = 0; i < s.newPlayers.length(); ++i) {
        out.line("newPlayer");
        out.field("playerId", s.newPlayers[i].playerId).field("playerName", s.newPlayers[i].playerName.in());
    }
    out.line("deletedPlayers");
    for (CORBA::ULong i = 0; i < s.deletedPlayers.length(); ++i)
        out.field("id", s.deletedPlayers[i]);
    for (CORBA::ULong i = 0; i < s.conditionStatuses.length(); ++i) {
        const NETConditionStatus& c = s.conditionStatuses[i];
        out.line("condition");
        out.field("conditionName", c.conditionName.in()).field("limit", c.limit).field("current", c.current);
    }
    for (CORBA::ULong i = 0; i < s.debugTexts.length(); ++i) {
        const NETDebugText& d = s.debugTexts[i];
        std::ostringstream block;
        // Goes over the full block instead of stopping at a zero, since zeros are data here. The
        // casts print an octet as a number, without sign extension: 255 gives "ff,". The commas
        // keep 1 followed by 2 apart from 12.
        for (unsigned k = 0; k < 1024; ++k)
            block << std::hex << static_cast<unsigned>(static_cast<unsigned char>(d.textBlock[k])) << ',';
        out.line("debugText " + block.str());
        out.field("value1", d.value1).field("value2", d.value2);
    }
    return out.text();
}

// The server sends this text back and the test compares it with its own. Button 0 pressed with yaw
// 0.0 and pitch -0.0 gives "input 0 1 d0 d8000000000000000".
std::string describeInput(int32_t button, bool pressed, double yaw, double pitch)
{
    std::ostringstream text;
    // The button goes out before std::hex, which stays in force; after it, -1 would read ffffffff.
    text << "input " << button << ' ' << pressed << " d" << std::hex << bitsOf(yaw) << " d" << bitsOf(pitch);
    return text.str();
}

// The same notation for the two angles alone: -0.0 and 45.125 give "yawpitch d8000000000000000
// d4046900000000000".
std::string describeYawPitch(double yaw, double pitch)
{
    std::ostringstream text;
    text << "yawpitch d" << std::hex << bitsOf(yaw) << " d" << bitsOf(pitch);
    return text.str();
}

} // namespace wire_samples
