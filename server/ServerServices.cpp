/*
 * Hands out the installed services while there are any, otherwise the standard ones, chosen anew
 * at each call.
 */
#include "server/ServerServices.h"

namespace {

ServerServices* gInstalledServices = nullptr;

} // namespace

ServerServices::~ServerServices() = default;

ServerServices& serverServices()
{
    return gInstalledServices ? *gInstalledServices : standardServerServices();
}

void setServerServices(ServerServices* services)
{
    gInstalledServices = services;
}
