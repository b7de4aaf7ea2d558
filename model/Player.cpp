/*
 * Gives the polymorphic connection data its virtual destructor, defined once here.
 */
#include "model/Player.h"

PlayerNetData::~PlayerNetData() = default;
