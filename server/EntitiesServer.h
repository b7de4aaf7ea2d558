#pragma once

class CommonEntity;
class Player;
class WorldEntity;

// Rules of the entities that the server's simulation and computer players apply.

// The direction the entity faces in the ground plane, in degrees in [0, 360): 0 faces +x,
// 90 faces +y.
double headingDegrees(const CommonEntity& entity);

// The damage a blast of the radius and the projectile's damage does at the distance from its
// centre: the full damage at the centre, falling linearly to 0.6 of it at 40 % of the
// radius, then quadratically to 0 at the radius. False (nothing happens) beyond the radius.
bool blastDamage(double radius, int damage, double distance, double& value);

// The damage of a direct hit, drawn from the projectile's range; the top of the range is
// never drawn.
int directHitDamage(int damageMin, int damageMax);

// The player a tank or a projectile belongs to; null for every other entity and for one
// owned by nobody.
const Player* entityOwner(const WorldEntity& entity);
