#pragma once

// Where the client's frames go, for the client benchmark (bench/client_bench.cpp). Off unless
// the environment variable QTV_FRAME_LOG names a file: then every drawn frame appends one line
//   frame ms, then the ms of terrain, models, sky, explosions, HUD, GUI, sound, swap
// where the frame is the time from the end of the previous frame to the end of this one and
// the rest of it went elsewhere (input, network, the world's update). The parts are measured
// on the main thread; with QTV_FRAME_LOG_FINISH=1 each part also waits for OpenGL to finish its
// drawing, so that the renderer's own work is counted where it was asked for (this serialises
// the renderer's threads with the main thread and so costs frames itself). With
// QTV_FRAME_LOG_CLOCK=thread every time is the main thread's CPU time instead of the wall
// clock's: with Mesa's llvmpipe drawing on that thread (LP_NUM_THREADS=0) and each part
// finished, a part's time is then the renderer's work for it, which barely depends on what
// else the machine runs.
namespace frameprofile {

enum Section { kTerrain, kModels, kSky, kExplosions, kHud, kGui, kSound, kSwap, kSectionCount };

bool enabled();

// Counts the time from construction to destruction into the section of the current frame.
class Scope {
public:
    explicit Scope(Section section);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Section mSection;
    long long mStarted;
};

// Ends the current frame: writes its line and starts the next.
void endFrame();

} // namespace frameprofile
