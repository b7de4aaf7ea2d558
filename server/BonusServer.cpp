// The server's bodies of a bonus: so far only its ownership. The changes a bonus makes to its
// tank, its expiry and its drop as a new box join with the server's bonus rules.

#include "model/Bonus.h"
#include "model/Tank.h"

void Bonus::apply(Tank* tank)
{
    mTarget = tank;
    tank->addActiveBonus(this);
}

bool Bonus::update(int)
{
    return false;
}

void Bonus::release(bool)
{
    delete this;
}
