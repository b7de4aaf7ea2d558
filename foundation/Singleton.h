#pragma once

#include <mutex>

namespace SingletonQTV {

// Keeps the one instance of T, made on the first getInstance().
//
// The instance is made once per process: after it has been deleted (the client's exit
// teardown) getInstance() gives null instead of building a new one while the globals it
// would need are going away. Callers treat null as "no such service".
template <typename T>
class Singleton {
public:
    static T* getInstance()
    {
        std::call_once(sCreated, [] { sInstance = new T(); });
        return sInstance;
    }
    // The instance when it exists, without making one.
    static T* peekInstance() { return sInstance; }
    // Deletes the instance when it exists; the destructor clears the pointer.
    static void deleteInstance() { delete sInstance; }

protected:
    Singleton() = default;
    virtual ~Singleton() { sInstance = nullptr; }
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

private:
    inline static T* sInstance = nullptr;
    inline static std::once_flag sCreated;
};

} // namespace SingletonQTV
