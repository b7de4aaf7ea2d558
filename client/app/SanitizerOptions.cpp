// Built into the client (and the test programs that open OpenGL windows the same way) only
// with the sanitizers (QTV_ASAN).
//
// The client does not look for leaks at its end: the OpenGL driver, unloaded when the window
// closes, leaves blocks of its own whose stacks can then no longer be read, so that no
// suppression could tell them from ours. Every other check stays on.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
