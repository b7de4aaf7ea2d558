#pragma once

#include "protocol/RemoteInterfaces.h"

// One more element at the end of a sequence of the game-state message, for the caller to fill.
template <typename Element>
Element& appendElement(_CORBA_Unbounded_Sequence<Element>& sequence)
{
    const CORBA::ULong index = sequence.length();
    sequence.length(index + 1);
    return sequence[index];
}
