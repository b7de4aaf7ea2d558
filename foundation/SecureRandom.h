#pragma once

#include <cstddef>
#include <string>

// Bytes from the operating system's cryptographic source, for values another party must not
// be able to guess (object keys handed to clients). False when the source cannot be read
// in full; the buffer is then not to be used.
bool secureRandomBytes(void* buffer, size_t length);

// length random bytes; empty when the source fails.
std::string secureRandomString(size_t length);
