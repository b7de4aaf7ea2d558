#include "client/app/DisplayConnection.h"

#include "foundation/Log.h"

// Kept apart from the rest of the client: Xlib's headers define names (Font, None, Status)
// that clash with ours.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/XKBlib.h>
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

void askForDetectableAutoRepeat()
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) <= 0 || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return;
    // The display the library reads its events from; its other threads draw through it too.
    info.info.x11.lock_func();
    Bool supported = False;
    XkbSetDetectableAutoRepeat(info.info.x11.display, True, &supported);
    info.info.x11.unlock_func();
    if (!supported)
        gLog.debug() << "The X server repeats keys with pretended releases." << std::endl;
}
