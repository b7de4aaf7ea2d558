#include "foundation/LoadCheck.h"

#include "foundation/Platform.h"

#include <cstdint>
#include <utility>

namespace {

// Often enough that the window's close is seen at once; seldom enough that a loop over the
// pixels of a texture may call it every row.
constexpr int32_t kCheckIntervalMilliseconds = 20;

std::function<bool()>& installedCheck()
{
    static std::function<bool()> check;
    return check;
}

int32_t gLastCheck = 0;

} // namespace

void setLoadCheck(std::function<bool()> check)
{
    installedCheck() = std::move(check);
    gLastCheck = 0;
}

void checkLoadWanted()
{
    const std::function<bool()>& check = installedCheck();
    if (!check)
        return;
    const int32_t now = platform::ticks();
    if (gLastCheck != 0 && now - gLastCheck < kCheckIntervalMilliseconds)
        return;
    gLastCheck = now;
    if (!check())
        throw LoadAbandoned();
}
