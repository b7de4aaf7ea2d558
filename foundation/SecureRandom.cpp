#include "foundation/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>

bool secureRandomBytes(void* buffer, size_t length)
{
    char* next = static_cast<char*>(buffer);
    size_t left = length;
    while (left > 0) {
        // Without flags the call blocks only until the kernel's pool is first seeded at boot.
        const ssize_t got = ::getrandom(next, left, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        next += got;
        left -= static_cast<size_t>(got);
    }
    return true;
}

std::string secureRandomString(size_t length)
{
    std::string bytes(length, '\0');
    if (!secureRandomBytes(&bytes[0], length))
        return std::string();
    return bytes;
}
