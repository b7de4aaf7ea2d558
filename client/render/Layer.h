#pragma once

// One slice of a frame. The render task asks every layer of its list to prepare, clears the
// screen, then asks every layer to draw, in list order. The list does not own its layers.
class Layer {
public:
    virtual ~Layer();
    virtual void draw() = 0;
    // Work before the frame is cleared; the base does nothing.
    virtual void prepare();
    // The projection the layer draws with; the base switches the screen to 2D.
    virtual void setupView();
};
