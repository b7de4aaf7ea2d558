/*
 * Constructs a bonus from its definition id, with no target yet.
 */
#include "model/Bonus.h"

Bonus::Bonus(int bonusDefinitionId) : mDefinitionId(bonusDefinitionId)
{
}

Bonus::~Bonus() = default;
