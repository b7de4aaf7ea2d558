/*
 * Turns game values and configured numbers into the colours, opacities, positions, text and row
 * choices that a HUD draws. The functions keep no state, so each result depends on the arguments
 * alone. For the score table, the floor found by statsRowsFloor limits the space, statsRowCapacity
 * turns space into a row count, statsRows picks the players for that count, and its leftOut is the
 * number leftOutLine puts into words.
 */
#include "client/gui/HudMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace hud {

float colourFraction(int value, int max)
{
    if (max <= 0)
        return 0.0f;
    const float fraction = static_cast<float>(value) / static_cast<float>(max);
    return std::min(1.0f, std::max(0.0f, fraction));
}

void mixColour(float fraction, const float full[3], const float empty[3], float out[3])
{
    for (int i = 0; i < 3; ++i)
        out[i] = fraction * full[i] + (1.0f - fraction) * empty[i];
}

std::vector<double> previewTimes(double start, double factor, double maxTime)
{
    std::vector<double> times;
    // The size test ends the loop when t cannot grow to maxTime, as with a factor of 1. Start 0.1,
    // factor 2 and bound 1 give 0.1, 0.2, 0.4 and 0.8.
    for (double t = start; t < maxTime && times.size() < kMaxPreviewSamples; t *= factor)
        times.push_back(t);
    return times;
}

std::string previewWarning(double start, double factor, double maxTime)
{
    // Such a start yields no samples, so there is nothing to cut.
    if (!(start < maxTime))
        return std::string();
    if (start <= 0.0 || factor <= 1.0 || previewTimes(start, factor, maxTime).size() >= kMaxPreviewSamples)
        return "The trajectory preview (aim_stime, aim_dtime, aim_max_time) would not end: it is cut at " +
               std::to_string(kMaxPreviewSamples) + " points";
    return std::string();
}

Hit damageFlash(int lastHitPoints, int hitPoints, int minHit, int maxHit)
{
    float drop = static_cast<float>(lastHitPoints - hitPoints);
    drop = std::min(drop, static_cast<float>(maxHit));
    // A gain in hit points is a negative drop and is raised to minHit here. With limits 10 and 60,
    // a fall from 100 to 70 gives strength 0.3 and, being under 35, a small hit.
    drop = std::max(drop, static_cast<float>(minHit));
    Hit hit;
    hit.big = drop > static_cast<float>((minHit + maxHit) / 2);
    hit.strength = drop / 100.0f;
    return hit;
}

float flashOpacity(int elapsed, int delay, float strength)
{
    if (delay <= 0 || elapsed >= delay || elapsed < 0)
        return 0.0f;
    return (1.0f - static_cast<float>(elapsed) / static_cast<float>(delay)) * strength;
}

bool radarDot(const GLVector3<double>& tank, const GLVector3<double>& entity, const GLQuaternion& inverseAim,
              double radarRadius, int iconRadius, int centreX, int centreY, double& x, double& y)
{
    GLVector3<double> delta = entity - tank;
    delta.z = 0.0;
    const double distance = delta.length();
    if (distance > radarRadius || radarRadius <= 0.0)
        return false;
    // The rotation can tilt the flat vector, so z is dropped again and the length measured anew;
    // the scaling below then restores the true horizontal distance. At radius 100 and 50 pixels,
    // an entity 40 away lands 20 pixels from the centre.
    GLVector3<double> turned = inverseAim.rotate(delta);
    turned.z = 0.0;
    const double length = turned.length();
    if (length == 0.0)
        return false;
    turned *= iconRadius * distance / radarRadius / length;
    x = centreX + turned.y;
    y = centreY - turned.x;
    return true;
}

std::string conditionValue(const std::string& name, int limit, int current, const std::string& of, bool& known)
{
    known = true;
    if (name == "Fraglimit")
        return std::to_string(current) + " " + of + " " + std::to_string(limit);
    if (name == "Timelimit") {
        // Widened before subtracting so that extreme values cannot overflow an int.
        const long long remaining = static_cast<long long>(limit) - current;
        const long long seconds = std::llabs(remaining) / 1000;
        char text[48];
        // The sign is printed apart because minutes would lose it at zero: 30 seconds over the
        // limit reads "-0:30".
        std::snprintf(text, sizeof text, "%s%lld:%02lld", remaining < 0 ? "-" : "", seconds / 60, seconds % 60);
        return text;
    }
    known = false;
    return std::string();
}

void capitaliseFirst(std::string& text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
}

bool messageExpired(int age, int maxTime)
{
    return age > maxTime;
}

float messageOpacity(int age, int fadeTime, int maxTime)
{
    // The second test also keeps the divisor below above zero.
    if (age <= fadeTime || maxTime <= fadeTime)
        return 1.0f;
    return std::max(0.0f, 1.0f - static_cast<float>(age - fadeTime) / static_cast<float>(maxTime - fadeTime));
}

StatsColumns statsColumns(int x0, int m, int namePercent, int scorePercent, int killsPercent, int deathsPercent)
{
    StatsColumns columns;
    columns.total = namePercent + scorePercent + killsPercent + deathsPercent;
    // The unused percentage is split into five gaps: one before each of the four columns and one
    // after the last. Width 1000 with 40, 20, 15 and 15 percent gives gaps of 20 and columns at x0
    // plus 20, 440, 660 and 830.
    columns.gap = ((100 - columns.total) * m / 100) / 5;
    columns.name = x0 + columns.gap;
    columns.score = x0 + m * namePercent / 100 + 2 * columns.gap;
    columns.kills = columns.score + m * scorePercent / 100 + columns.gap;
    columns.deaths = columns.kills + m * killsPercent / 100 + columns.gap;
    return columns;
}

int statsRowCapacity(int space, int separation, int lineWidth)
{
    const int row = separation + lineWidth;
    if (row <= 0)
        return 1;
    return std::max(1, space / row);
}

int statsRowsFloor(const std::vector<ScreenBox>& hud, int x0, int x1, int tableBottom, int gap)
{
    int floor = tableBottom;
    for (const ScreenBox& box : hud) {
        if (box.right >= x0 && box.left <= x1)
            floor = std::max(floor, box.top + gap);
    }
    return floor;
}

StatsRows statsRows(int count, int localIndex, int capacity)
{
    StatsRows rows;
    capacity = std::max(1, capacity);
    int listed = std::min(count, capacity);
    if (count > capacity && capacity > 1)
        listed = capacity - 1;
    for (int i = 0; i < listed; ++i)
        rows.ranks.push_back(i);
    // The swap leaves the count unchanged. With 12 players, capacity 8 and local index 9, the
    // ranks are 0 to 5 and 9, leaving out 5.
    if (localIndex >= listed && localIndex < count)
        rows.ranks.back() = localIndex;
    rows.leftOut = count - listed;
    return rows;
}

std::string leftOutLine(const std::string& translated, int leftOut)
{
    std::string line = translated;
    const size_t at = line.find("%d");
    if (at == std::string::npos)
        return line + " " + std::to_string(leftOut);
    return line.replace(at, 2, std::to_string(leftOut));
}

} // namespace hud
