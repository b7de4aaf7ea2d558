// Loaded with LD_PRELOAD into a test's helper process, it makes the process's TCP
// connections come from the loopback address in QTV_TEST_SOURCE_ADDRESS (127.0.0.2, say),
// so that one machine can play two peers of the server. Nothing else changes.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

extern "C" int connect(int socket, const sockaddr* address, socklen_t length)
{
    using Connect = int (*)(int, const sockaddr*, socklen_t);
    static const Connect realConnect = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
    const char* const source = std::getenv("QTV_TEST_SOURCE_ADDRESS");
    if (source && address && address->sa_family == AF_INET) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (inet_pton(AF_INET, source, &local.sin_addr) == 1)
            ::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local));
    }
    return realConnect(socket, address, length);
}
