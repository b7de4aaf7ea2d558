#pragma once

#include "model/WorldEntity.h"

class Bonus;
class Tank;

// A box lying on the terrain with the bonus it gives the tank that touches it. The client's
// boxes carry no bonus.
class BonusBox : public WorldEntity {
public:
    static constexpr double kMass = 250.0;

    BonusBox();
    // The bonus is not the box's to delete: it may belong to a tank by then.
    ~BonusBox() override;

    void render() override;
    void packNewObject(NETGameState& state) override;
    void handleCollisionWEntityServer(int entityId, const GLVector3<double>& position,
                                      const GLVector3<double>& normal) override;
    // Applies the bonus to the tank (which holds it from then on) and marks the box destroyed.
    virtual void pickUp(Tank* tank);

    Bonus* getBonus() const { return mBonus; }
    void setBonus(Bonus* bonus) { mBonus = bonus; }

private:
    Bonus* mBonus = nullptr;
};
