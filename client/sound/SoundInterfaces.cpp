/*
 * Deletes an auto-release sample at its end; after true, the pointer is dead.
 */
#include "client/sound/SoundInterfaces.h"

bool ISoundSample::onFinished()
{
    if (!mAutoRelease)
        return false;
    delete this;
    return true;
}
