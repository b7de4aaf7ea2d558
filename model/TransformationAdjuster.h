#pragma once

#include "model/Attribute.h"

class Model;

// Run once over every freshly loaded prototype: brings each transformation's mirror flags in
// line with its matrices. The matrices themselves are the model's placements (wheels,
// turret, muzzle) and stay as read from the file.
class TransformationAdjuster : public hna::AttrVisitor {
public:
    void visitTransformation(hna::Transformation* transformation) override;
    // Over every node of the model.
    static void adjust(Model& model);
};
