// Mouse look: how pointer movement away from the window's centre turns the aim.

#include "client/app/MouseMotion.h"
#include "foundation/Settings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A window of 800 x 600 whose pointer the test moves; warps are counted.
class TestMouseMotion : public MouseMotion {
public:
    int x = 400;
    int y = 300;
    int warps = 0;
    int width = 800;
    int height = 600;

protected:
    void readPointer(int& px, int& py) override
    {
        px = x;
        py = y;
    }
    void warpPointer(int px, int py) override
    {
        x = px;
        y = py;
        ++warps;
    }
    void showPointer(bool) override {}
    void windowSize(int& w, int& h) override
    {
        w = width;
        h = height;
    }
};

class InvertMouse {
public:
    explicit InvertMouse(const char* value) : mPrevious(gSettings.getString("invert_mouse"))
    {
        gSettings.set("invert_mouse", value);
    }
    ~InvertMouse() { gSettings.set("invert_mouse", mPrevious); }

private:
    std::string mPrevious;
};

} // namespace

TEST(MouseMotion, PointerMovesTurnTheAimOnlyWhileTargeting)
{
    struct Case {
        const char* what;
        bool targeting;
        const char* invert;
        int dx;
        int dy;
        double yaw;
        double pitch;
    };
    const double right16 = -std::pow(16.0, 0.25) * 16.0 * 0.02;
    const Case cases[] = {
        {"16 pixels right", true, "false", 16, 0, right16, 0.0},
        {"16 pixels left", true, "false", -16, 0, -right16, 0.0},
        {"down lowers the aim", true, "false", 0, 100, 0.0, -0.3},
        {"down raises it inverted", true, "true", 0, 100, 0.0, 0.3},
        {"pitch stops at 80", true, "true", 0, 30000, 0.0, 80.0},
        {"pitch stops at -80", true, "false", 0, 30000, 0.0, -80.0},
        {"targeting off", false, "false", 16, 100, 0.0, 0.0},
        {"no movement", true, "false", 0, 0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        InvertMouse invert(c.invert);
        TestMouseMotion look;
        look.setTargeting(c.targeting);
        look.x = 400 + c.dx;
        look.y = 300 + c.dy;
        look.warps = 0;
        // Consumed in every case.
        EXPECT_TRUE(look.mouseMotion(0, 0)) << c.what;
        EXPECT_NEAR(c.yaw, look.getYaw(), 1e-9) << c.what;
        EXPECT_NEAR(c.pitch, look.getPitch(), 1e-9) << c.what;
        const bool moved = c.targeting && (c.dx != 0 || c.dy != 0);
        // Taken back to the centre once; the second test finds it there.
        EXPECT_EQ(moved ? 1 : 0, look.warps) << c.what;
        EXPECT_EQ(moved ? 400 : 400 + c.dx, look.getPointerX()) << c.what;
    }
}

TEST(MouseMotion, TheCentreOfAnUnknownWindowIsTheCornerAndResetZeroesTheAim)
{
    TestMouseMotion look;
    look.width = 0;
    look.height = 0;
    look.setTargeting(true);
    EXPECT_EQ(0, look.x);
    EXPECT_EQ(0, look.y);

    look.x = 16;
    look.y = 10;
    look.mouseMotion(0, 0);
    EXPECT_LT(look.getYaw(), 0.0);
    look.reset();
    EXPECT_EQ(0.0, look.getYaw());
    EXPECT_EQ(0.0, look.getPitch());

    // Sensitivities as the console sets them.
    look.setSensitivity(0.1, 0.01);
    look.x = 16;
    look.y = 0;
    look.mouseMotion(0, 0);
    EXPECT_NEAR(-std::pow(16.0, 0.25) * 16.0 * 0.1, look.getYaw(), 1e-9);
}

TEST(MouseMotion, AfterAResetOrAWarpTheAimIsTakenUnderTheCentredPointerWithoutAMotion)
{
    // The free camera took the motions: mouse look last saw the pointer in a corner.
    TestMouseMotion look;
    look.x = 10;
    look.y = 20;
    look.mouseMotion(0, 0);
    ASSERT_EQ(10, look.getPointerX());
    // The tank arrives: the pointer goes to the centre and the aim with it, no motion needed.
    look.reset();
    EXPECT_EQ(400, look.getPointerX());
    EXPECT_EQ(300, look.getPointerY());

    look.x = 10;
    look.y = 20;
    look.mouseMotion(0, 0);
    look.setTargeting(true);
    EXPECT_EQ(400, look.getPointerX());
    EXPECT_EQ(300, look.getPointerY());
}
