#pragma once

// The X server can go away under a running client (it crashed, the session ended). Xlib's own
// reaction is exit() from wherever the main thread was: the static objects are then destroyed
// under the game's running threads (network, sound, the ORB), which corrupts the heap on the
// way out. Instead the client logs the reason and ends at once, with status 1, as on any other
// fatal error. Set before the video part starts: the video library's own handler then hands
// the loss on to ours.
void endOnLostDisplay();

// X repeats a held key as a release and a press of one time stamp, which the video library
// drops as a pair. Under load a key pressed while another repeats can reach us in that form
// too, and its press is then dropped with the pretended release: the console key, tapped while
// a driving key is held, never toggles the console. With detectable auto-repeat the X server
// sends a repeat as a press alone, which the library ignores for a key already down. Asked for
// once the window is open; an X server without the keyboard extension keeps its old way.
void askForDetectableAutoRepeat();
