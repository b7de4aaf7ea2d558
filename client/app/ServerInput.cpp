/*
 * Checks and trims what a server sends before the rest of the client uses it. Texts pass through
 * cleanServerText, records with positions, speeds, rotations or angles through the isSaneRecord
 * overloads, which build on three small number checks, and whole states are measured by
 * recordCount and stateBytes. None of these keeps any state. The fault functions at the end share
 * one throttle behind a mutex: a caller that refuses something asks admitServerFault first and
 * adds notLoggedNote to its line.
 */
#include "client/app/ServerInput.h"

#include "foundation/Platform.h"
#include "foundation/RateLimit.h"
#include "foundation/TextSanitizer.h"

#include <cmath>
#include <mutex>

namespace {

constexpr int64_t kFaultLogIntervalMs = 10000;

// The limit itself still passes. NaN and infinity are refused before the comparison.
bool isSaneNumber(double value, double limit)
{
    return std::isfinite(value) && std::fabs(value) <= limit;
}

bool isSaneVector(float x, float y, float z)
{
    return isSaneNumber(x, kMaxCoordinate) && isSaneNumber(y, kMaxCoordinate) && isSaneNumber(z, kMaxCoordinate);
}

// The server sends unit quaternions as floats; anything far from that turns nothing sensibly.
bool isSaneRotation(float w, float x, float y, float z)
{
    for (const float part : {w, x, y, z}) {
        if (!isSaneNumber(part, 2.0))
            return false;
    }
    // This is the squared length, so the bounds below allow lengths from about 0.71 to 1.22. The
    // identity (1, 0, 0, 0) gives 1 and passes, while all zeros give 0 and (0.7, 0, 0, 0) gives
    // 0.49, and both fail.
    const double lengthSquared = double(w) * w + double(x) * x + double(y) * y + double(z) * z;
    return lengthSquared > 0.5 && lengthSquared < 1.5;
}

template <typename Sequence>
size_t bytesOf(const Sequence& sequence)
{
    // sizeof does not evaluate its operand, so an empty sequence is not indexed and yields 0.
    return sequence.length() * sizeof(sequence[0]);
}

} // namespace

std::string cleanServerText(const char* text, size_t maxBytes)
{
    if (!text)
        return std::string();
    // Only as much as can survive the cut is looked at, whatever the length on the wire.
    size_t length = 0;
    // The bound is tested before the byte is read, so at most maxBytes + 4 bytes are looked at: 68
    // for a limit of 64. Four bytes is the longest UTF-8 character.
    while (length < maxBytes + 4 && text[length] != '\0')
        ++length;
    return sanitizeText(std::string(text, length), maxBytes);
}

std::string cleanServerText(const std::string& text, size_t maxBytes)
{
    return sanitizeText(text.size() > maxBytes + 4 ? text.substr(0, maxBytes + 4) : text, maxBytes);
}

bool isSaneRecord(const NETHistoryPoint& point)
{
    return isSaneVector(point.posX, point.posY, point.posZ) && isSaneVector(point.velX, point.velY, point.velZ) &&
           isSaneRotation(point.rotW, point.rotX, point.rotY, point.rotZ);
}

bool isSaneRecord(const NETTankHistoryPoint& point)
{
    // The base point goes through the overload above, so a bad position refuses the whole tank
    // point.
    return isSaneRecord(point.basePoint) && isSaneNumber(point.gunPitch, kMaxAngle) &&
           isSaneNumber(point.turretYaw, kMaxAngle);
}

bool isSaneRecord(const NETNewObject& object)
{
    return isSaneVector(object.posX, object.posY, object.posZ) &&
           isSaneRotation(object.rotW, object.rotX, object.rotY, object.rotZ);
}

bool isSaneRecord(const NETNewBonusBox& box)
{
    return isSaneVector(box.posX, box.posY, box.posZ) && isSaneRotation(box.rotW, box.rotX, box.rotY, box.rotZ);
}

bool isSaneRecord(const NETCollision& collision)
{
    // The normal only gives a direction; its length is not checked beyond being a number.
    return isSaneVector(collision.posX, collision.posY, collision.posZ) &&
           isSaneVector(collision.normalX, collision.normalY, collision.normalZ);
}

size_t recordCount(const NETGameState& state)
{
    return state.commands.length() + state.collisions.length() + state.history.basicPoints.length() +
           state.history.tankPoints.length() + state.newObjects.newTanks.length() +
           state.newObjects.newProjectiles.length() + state.newObjects.newBonusBoxes.length() +
           state.deletedObjects.length() + state.changedPlayers.length() + state.newPlayers.length() +
           state.deletedPlayers.length() + state.conditionStatuses.length() + state.debugTexts.length();
}

size_t stateBytes(const NETGameState& state)
{
    // Commands are left out of this sum because the first loop below counts both their pointers
    // and their text. With 8-byte pointers a command "abc" adds 12: the pointer, three characters
    // and the terminator.
    size_t bytes = sizeof(state) + bytesOf(state.collisions) + bytesOf(state.history.basicPoints) +
                   bytesOf(state.history.tankPoints) + bytesOf(state.newObjects.newTanks) +
                   bytesOf(state.newObjects.newProjectiles) + bytesOf(state.newObjects.newBonusBoxes) +
                   bytesOf(state.deletedObjects) + bytesOf(state.changedPlayers) + bytesOf(state.newPlayers) +
                   bytesOf(state.deletedPlayers) + bytesOf(state.conditionStatuses) + bytesOf(state.debugTexts);
    // Strings are counted by their length: the records above hold only their pointers.
    const auto text = [](const char* value) { return value ? std::char_traits<char>::length(value) + 1 : 0; };
    for (CORBA::ULong index = 0; index < state.commands.length(); ++index)
        bytes += sizeof(char*) + text(state.commands[index]);
    for (CORBA::ULong index = 0; index < state.changedPlayers.length(); ++index)
        bytes += text(state.changedPlayers[index].playerName);
    for (CORBA::ULong index = 0; index < state.newPlayers.length(); ++index)
        bytes += text(state.newPlayers[index].playerName);
    for (CORBA::ULong index = 0; index < state.conditionStatuses.length(); ++index)
        bytes += text(state.conditionStatuses[index].conditionName);
    return bytes;
}

namespace {

// The causes are the client's own few, whatever the server sends: each may be told.
constexpr int kFaultCauses = 256;
std::mutex gFaultMutex;
LogThrottle gFaultThrottle(kFaultLogIntervalMs, kFaultCauses, kFaultCauses);

} // namespace

bool admitServerFault(const std::string& cause, int& notLogged)
{
    std::lock_guard<std::mutex> lock(gFaultMutex);
    // Only the decision is made under the lock; the caller writes its line after the lock is
    // released.
    return gFaultThrottle.admit(cause, platform::ticks(), notLogged);
}

void forgetServerFaults()
{
    std::lock_guard<std::mutex> lock(gFaultMutex);
    // The new throttle needs the same arguments as the definition above, or the limits would
    // change with the first call.
    gFaultThrottle = LogThrottle(kFaultLogIntervalMs, kFaultCauses, kFaultCauses);
}

std::string notLoggedNote(int notLogged)
{
    return notLogged > 0 ? " (" + std::to_string(notLogged) + " more like it not logged)" : std::string();
}
