/*
 * Default layer behaviour; without a video screen setupView does nothing.
 */
#include "client/render/Layer.h"

#include "client/app/VideoScreen.h"

Layer::~Layer() = default;

void Layer::prepare()
{
}

void Layer::setupView()
{
    if (gVideoScreen)
        gVideoScreen->set2DMode();
}
