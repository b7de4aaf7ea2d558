#pragma once

// Opens one small OpenGL window for the whole test program (the tests run under Xvfb with
// Mesa) and sets up GLEW, so that display lists, textures and materials are real. False,
// with the reason in a test failure, when no window can be had.
bool ensureGLContext();
