#pragma once

// A unit that ApplicationClient::runFrame runs until it stops: the main menu, the other
// menu screens and the game of one map. Frames nest: the one below waits, deactivated,
// until the one above has stopped.
class Frame {
public:
    virtual ~Frame();
    virtual bool isRunning() { return mRunning; }
    // Called when the frame becomes the front frame again, and when it leaves the front.
    virtual void activate() {}
    virtual void deactivate() {}
    virtual void stop() { mRunning = false; }

protected:
    bool mRunning = false;
};
