#include "foundation/Platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

// The count of open descriptors is what is open, whatever their numbers: a hole low in the
// table is one free descriptor, not a sign that all above it are free.
TEST(OpenDescriptors, AreCountedNotJudgedByTheLowestFreeNumber)
{
    const long before = platform::openDescriptorCount();
    ASSERT_GE(before, 3);
    std::vector<int> opened;
    for (int index = 0; index < 16; ++index)
        opened.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(before + 16, platform::openDescriptorCount());
    ::close(opened.front());
    EXPECT_EQ(before + 15, platform::openDescriptorCount());
    for (size_t index = 1; index < opened.size(); ++index)
        ::close(opened[index]);
    EXPECT_EQ(before, platform::openDescriptorCount());
}
