#pragma once

class Tank;

// The effect of one bonus definition while it lasts (server only). A bonus ends by deleting
// itself: when it expires, when its tank dies or goes away, or when released.
class Bonus {
public:
    explicit Bonus(int bonusDefinitionId);
    virtual ~Bonus();
    Bonus(const Bonus&) = delete;
    Bonus& operator=(const Bonus&) = delete;

    virtual void apply(Tank* tank);
    // True when the bonus has expired and deleted itself.
    virtual bool update(int now);
    // Deletes the bonus.
    virtual void release(bool tankDied);
    // Throws a new box with a new bonus of this definition from the target tank (server only).
    void dropAsBox();

    Tank* getTarget() const { return mTarget; }
    int getDefinitionId() const { return mDefinitionId; }
    // A game time stamp (see gameTimeSpan); meaningful only when the bonus expires.
    int getExpiryTime() const { return mExpiryTime; }
    bool expires() const { return mExpires; }

protected:
    Tank* mTarget = nullptr;
    int mDefinitionId;
    int mExpiryTime = 0;
    bool mExpires = false;
};
