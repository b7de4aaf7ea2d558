#include "client/GLContext.h"
#include "support/TestSupport.h"

#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

bool ensureGLContext()
{
    static const bool ready = [] {
        // An X server started without -noreset refuses connections for a moment each time its
        // last client (the previous test program) has left.
        int attempts = 0;
        while (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            if (++attempts >= testsupport::scaledMilliseconds(5000) / 100) {
                ADD_FAILURE() << "SDL video: " << SDL_GetError();
                return false;
            }
            SDL_Delay(100);
        }
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
        if (!SDL_SetVideoMode(64, 64, 0, SDL_OPENGL)) {
            ADD_FAILURE() << "OpenGL window: " << SDL_GetError();
            return false;
        }
        if (glewInit() != GLEW_OK) {
            ADD_FAILURE() << "GLEW did not start";
            return false;
        }
        return true;
    }();
    return ready;
}
