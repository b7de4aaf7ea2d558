#pragma once

#include <string>

// Reports the exception being handled by a failed remote call, in the forms both programs
// use: the prefix (the fixed text of the call) followed by
//   " with message: " and the minor-code text, for a CORBA system exception;
//   " with exception name: " and the name (or " with exception id: " and the repository id
//   when it has no name), for any other CORBA exception.
// The caller then goes on (dropping the player, disconnecting). An omniORB fatal error
// (" caused by omniORB fatal error:" and the lines "  file: ", "  line: ", "  mesg: ") and
// any other exception (" caused by unknown error.") end the program.
//
// Call it only inside a catch block, typically catch (...).
void reportRemoteFailure(const std::string& prefix);
// The same, but the fatal-error form begins with its own prefix.
void reportRemoteFailure(const std::string& prefix, const std::string& fatalPrefix);
// The same, with a note after the text of the first two forms (what a throttle left out).
void reportRemoteFailure(const std::string& prefix, const std::string& fatalPrefix, const std::string& note);
