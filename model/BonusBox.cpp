/*
 * Gives a box its fixed mass and hands its bonus over on pick-up.
 */
#include "model/BonusBox.h"

#include "model/Bonus.h"

BonusBox::BonusBox() : WorldEntity(kEntityBonusBox)
{
    mMass = kMass;
}

BonusBox::~BonusBox() = default;

void BonusBox::pickUp(Tank* tank)
{
    if (mBonus)
        mBonus->apply(tank);
    markDestroyed();
    mBonus = nullptr;
}
