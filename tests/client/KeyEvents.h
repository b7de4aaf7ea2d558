#pragma once

#include <SDL.h>

// A key as SDL reports it: its code, and the character it types (0 for none).
inline SDL_keysym keyOf(int code, Uint16 character = 0)
{
    SDL_keysym key{};
    key.sym = static_cast<SDLKey>(code);
    key.unicode = character;
    return key;
}
