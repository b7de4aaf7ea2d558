/*
 * Defines the virtual destructor, so frames can be deleted through a Frame pointer.
 */
#include "client/app/Frame.h"

Frame::~Frame() = default;
