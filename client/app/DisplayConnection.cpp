#include "client/app/DisplayConnection.h"

#include "foundation/Log.h"

// Kept apart from the rest of the client: Xlib's headers define names (Font, None, Status)
// that clash with ours.
#include <X11/Xlib.h>

namespace {

int onLostDisplay(Display*)
{
    gLog.error() << "The connection to the X server was lost." << std::endl;
    die();
}

} // namespace

void endOnLostDisplay()
{
    XSetIOErrorHandler(onLostDisplay);
}
