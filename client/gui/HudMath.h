#pragma once

#include "foundation/GLQuaternion.h"
#include "foundation/GLVector3.h"

#include <set>
#include <string>
#include <vector>

// The arithmetic of the HUD, the message lines and the score table, apart from the drawing.
namespace hud {

// value / max held in [0, 1]; 0 when max is 0 or below.
float colourFraction(int value, int max);
// f * full + (1 - f) * empty, component by component.
void mixColour(float fraction, const float full[3], const float empty[3], float out[3]);

// Most time samples of the trajectory preview, whatever the configuration says.
constexpr size_t kMaxPreviewSamples = 200;
// The preview's time samples: start, start * factor ... while below maxTime, at most
// kMaxPreviewSamples of them (a start of 0 or below, or a factor of 1 or below, would never
// reach maxTime).
std::vector<double> previewTimes(double start, double factor, double maxTime);
// The warning for preview values that never reach their bound; empty when they do.
std::string previewWarning(double start, double factor, double maxTime);

// The damage flash of one drop of hit points.
struct Hit {
    float strength = 0.0f; // opacity at the start of the flash
    bool big = false;      // the big-hit sound rather than the small one
};
Hit damageFlash(int lastHitPoints, int hitPoints, int minHit, int maxHit);
// The flash's opacity `elapsed` ms after the hit; 0 once `delay` has passed.
float flashOpacity(int elapsed, int delay, float strength);

// Radar dot of an entity seen from the tank: false when it is out of range or at the tank.
bool radarDot(const GLVector3<double>& tank, const GLVector3<double>& entity, const GLQuaternion& inverseAim,
              double radarRadius, int iconRadius, int centreX, int centreY, double& x, double& y);

// The value shown for an end condition; `known` false for a name other than Fraglimit and
// Timelimit (the value is then empty). `of` is the translated word between the numbers.
std::string conditionValue(const std::string& name, int limit, int current, const std::string& of, bool& known);
void capitaliseFirst(std::string& text);

// A message line's opacity at its age; expired lines are removed rather than drawn.
bool messageExpired(int age, int maxTime);
float messageOpacity(int age, int fadeTime, int maxTime);

// The score table's columns in one row from x0 of width m.
struct StatsColumns {
    int total = 0; // sum of the percentages
    int gap = 0;
    int name = 0;
    int score = 0;
    int kills = 0;
    int deaths = 0;
};
StatsColumns statsColumns(int x0, int m, int namePercent, int scorePercent, int killsPercent, int deathsPercent);

// How many rows of `separation` + `lineWidth` pixels fit between the header line and the
// lowest a row may reach, `space` pixels below it (at least one).
int statsRowCapacity(int space, int separation, int lineWidth);

// A rectangle the HUD draws into, in screen pixels with y up from the bottom edge.
struct ScreenBox {
    int left = 0;
    int bottom = 0;
    int right = 0;
    int top = 0;
};
// The lowest the score table's rows may reach (y up from the bottom): `gap` pixels above every
// box of the HUD that the rows' span from x0 to x1 meets, and never under the table's own
// bottom edge `tableBottom`. Rows drawn over the status row or the radar would hide them.
int statsRowsFloor(const std::vector<ScreenBox>& hud, int x0, int x1, int tableBottom, int gap);

// The rows of the score table when `capacity` fit: the ranks (indices into the ranked list of
// `count` players) it lists, and how many players it leaves out. When some are left out, the
// last row tells how many, so one player row fewer is listed: the best ones, and the local
// player's own row (`localIndex`, -1 for none) in place of the last of them when it would not
// be listed otherwise. A table of a single row lists the own row (or the best) alone.
struct StatsRows {
    std::vector<int> ranks;
    int leftOut = 0;
};
StatsRows statsRows(int count, int localIndex, int capacity);
// The translated line for players left out, "%d" in it replaced by the number.
std::string leftOutLine(const std::string& translated, int leftOut);

// Remembers which causes were reported, so an error repeated every frame is logged once.
class ReportedOnce {
public:
    // True the first time for each cause.
    bool first(const std::string& cause) { return mCauses.insert(cause).second; }
    void clear() { mCauses.clear(); }

private:
    std::set<std::string> mCauses;
};

} // namespace hud
