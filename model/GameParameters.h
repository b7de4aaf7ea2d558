#pragma once

#include <string>
#include <vector>

class TiXmlElement;

// The records of the definition files. Their fields carry the names of the attributes
// they are read from, so that a reader of a definition file finds the field at once.
// A record whose valid flag is false fills a gap between the ids a file defined.

struct TankParams {
    bool valid = false;
    int id = -1;
    std::string name;
    double max_speed = 0.0;
    int engine_power = 0;
    int hp = 0;
    int armour = 0;
    int turning = 0;
    double turning_delta_speed = 0.0;
    std::string turning_user_info;
    double weight = 0.0;
    std::string model;
    std::string engine_sound;
    int explosion_id = -1;
};

struct ProjectileParams {
    bool valid = false;
    int id = -1;
    std::string name;
    std::string model;
    std::string shoot_sound;
    double speed = 0.0;
    double weight = 0.0;
    int damage_min = 0;
    int damage_max = 0;
    bool piercing = false;
    // Blast radius; below 0.0001 only the entity hit takes damage.
    double radius = 0.0;
    // The most rounds of this projectile one tank can carry.
    int carry_max = 0;
    int explosion_hit_ground_id = -1;
    int explosion_hit_entity_id = -1;
};

struct WeaponParams {
    bool valid = false;
    int id = -1;
    std::string name;
    std::string model;
    std::string icon;
    double reload_time = 0.0;
    // Projectile definition id.
    int projectile = -1;
    int change_in_time = 0;
    int change_out_time = 0;
    // Degrees.
    double pitch_min = 0.0;
    double pitch_max = 0.0;
};

struct BonusParams {
    bool valid = false;
    int id = -1;
    std::string name;
    std::string model;
    std::string pick_message;
    std::string pick_sound;
    std::string icon;
    int duration = 0;
    bool outlive_tank = false;
    bool drop_on_expire = false;
    // Amounts added to the tank.
    int HP_change = 0;
    int ammo_addition = 0;
    int ammo_type = -1;
    // Factors applied to the tank while the bonus lasts.
    double max_speed = 1.0;
    double reload_time = 1.0;
    double damage = 1.0;
    int armour = 0;
    bool invulnerability = false;
    bool invisibility = false;
    int weapon = -1;
};

struct LandEntityParams {
    bool valid = false;
    int id = -1;
    std::string name;
    std::string model;
};

// A value drawn between from and to.
struct ExplosionRandomRange {
    float from = 0.0f;
    float to = 0.0f;
};

// A direction (the first three numbers) spread by a deviance in degrees.
struct ExplosionRandomVector {
    float deviance = 0.0f;
    std::vector<float> vector;
};

struct ExplosionEmitterParams {
    int particles_initial = 0;
    int particles_max = 0;
    // Particles per second.
    float speed = 0.0f;
    // Seconds after the start when emission stops.
    float stop_emit = 0.0f;
};

enum ExplosionBlending {
    kBlendingNone = 0,
    kBlendingInterpolation = 1,
    kBlendingAdditive = 2,
};

// Times in seconds; the motion they describe belongs to the client's explosions.
struct ExplosionParticleParams {
    float position_radius = 0.0f;
    ExplosionRandomRange position_height;
    ExplosionRandomVector velocity_direction;
    ExplosionRandomRange velocity_magnitude;
    ExplosionRandomRange velocity_acceleration;
    ExplosionRandomVector velocity_global_acceleration;
    ExplosionRandomRange time_birth;
    ExplosionRandomRange time_spanlife;
    // r, g, b, a; shorter lists are allowed.
    std::vector<float> color;
    std::string sprite_file;
    // Empty when the sprite carries its own alpha.
    std::string explicit_alpha;
    int blending = kBlendingNone;
    float size = 0.0f;
};

struct ExplosionParams {
    bool valid = false;
    int id = -1;
    // Empty when the explosion is silent.
    std::string sound;
    float duration = 0.0f;
    ExplosionEmitterParams emitter;
    ExplosionParticleParams particle;
    // -1 for none.
    int next_explosion_id = -1;
    float next_explosion_delay = 0.0f;
};

// Ids above this are taken for typing errors rather than tables of that size.
constexpr int kMaxDefinitionId = 10000;

// The six definition tables, indexed by id, and the models their definitions name.
// Loaded once at start-up; unchanged afterwards.
class GameParameters {
public:
    GameParameters();
    ~GameParameters();
    GameParameters(const GameParameters&) = delete;
    GameParameters& operator=(const GameParameters&) = delete;

    // Reads the six files named by the settings, in the order tanks, projectiles,
    // weapons, bonuses, land entities, explosions. A broken file ends the program.
    void load();

    // Each file on its own, from a path already located.
    void loadTanks(const std::string& path);
    void loadProjectiles(const std::string& path);
    void loadWeapons(const std::string& path);
    void loadBonuses(const std::string& path);
    void loadLandEntities(const std::string& path);
    void loadExplosions(const std::string& path);
    // Every weapon's projectile and every bonus's ammunition and weapon must be defined.
    void checkReferences(const std::string& weaponsFile, const std::string& bonusFile) const;
    void clear();

    // Each lookup ends the program for an id that names no valid definition.
    const TankParams& getTankParams(int id) const;
    const ProjectileParams& getProjectileParams(int id) const;
    const WeaponParams& getWeaponParams(int id) const;
    const BonusParams& getBonusParams(int id) const;
    const LandEntityParams& getLandEntityParams(int id) const;
    const ExplosionParams& getExplosionParams(int id) const;

    const std::vector<TankParams>& tanks() const { return mTanks; }
    const std::vector<ProjectileParams>& projectiles() const { return mProjectiles; }
    const std::vector<WeaponParams>& weapons() const { return mWeapons; }
    const std::vector<BonusParams>& bonuses() const { return mBonuses; }
    const std::vector<LandEntityParams>& landEntities() const { return mLandEntities; }
    const std::vector<ExplosionParams>& explosions() const { return mExplosions; }

    // Tank, projectile, bonus and land-entity models in the order the files named them,
    // duplicates kept; weapon models are not listed.
    const std::vector<std::string>& modelNames() const { return mModelNames; }

private:
    std::vector<TankParams> mTanks;
    std::vector<ProjectileParams> mProjectiles;
    std::vector<WeaponParams> mWeapons;
    std::vector<BonusParams> mBonuses;
    std::vector<LandEntityParams> mLandEntities;
    std::vector<ExplosionParams> mExplosions;
    std::vector<std::string> mModelNames;
};

extern GameParameters gGameParameters;

// The parts of one explosion element; each reads every part even after one failed, so
// that all problems of a definition show at once. False when a required part failed.
bool readExplosion(const TiXmlElement& element, ExplosionParams& record);
bool readEmitter(const TiXmlElement& element, ExplosionParams& record);
bool readParticle(const TiXmlElement& element, ExplosionParams& record);
