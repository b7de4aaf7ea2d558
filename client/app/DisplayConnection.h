#pragma once

// The X server can go away under a running client (it crashed, the session ended). Xlib's own
// reaction is exit() from wherever the main thread was: the static objects are then destroyed
// under the game's running threads (network, sound, the ORB), which corrupts the heap on the
// way out. Instead the client logs the reason and ends at once, with status 1, as on any other
// fatal error. Set before the video part starts: the video library's own handler then hands
// the loss on to ours.
void endOnLostDisplay();
