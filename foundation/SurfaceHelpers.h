#pragma once

#include <SDL.h>

#include <cstdint>

// One pixel of an SDL surface of 1 to 4 bytes per pixel, through the surface's own format.
// The caller locks the surface when it must be locked. A pixel outside the surface, or a
// surface of another pixel size, reads as pixel value 0 and is never written.
void getPixel(const SDL_Surface* surface, int x, int y, Uint8& r, Uint8& g, Uint8& b, Uint8& a);
void putPixel(SDL_Surface* surface, int x, int y, Uint8 r, Uint8 g, Uint8 b, Uint8 a);
