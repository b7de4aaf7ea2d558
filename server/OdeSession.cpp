#include "server/OdeSession.h"

#include "foundation/Log.h"

#include <ode/ode.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

std::string formatOdeText(int errorNumber, const char* format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format ? format : "", arguments);
    return "ODE " + std::to_string(errorNumber) + ": " + text;
}

// ODE aborts when an error or debug handler returns, so these end the program themselves.
[[noreturn]] void odeFailure(int errorNumber, const char* format, va_list arguments)
{
    dieWithError(formatOdeText(errorNumber, format, arguments));
}

// Messages are ODE's recoverable warnings (it carries on after them).
void odeMessage(int errorNumber, const char* format, va_list arguments)
{
    gLog.warning() << formatOdeText(errorNumber, format, arguments) << std::endl;
}

int gOpenSessions = 0;

} // namespace

OdeSession::OdeSession()
{
    if (gOpenSessions++ > 0)
        return;
    dSetErrorHandler(odeFailure);
    dSetDebugHandler(odeFailure);
    dSetMessageHandler(odeMessage);
    if (!dInitODE2(0) || !dAllocateODEDataForThread(dAllocateMaskAll))
        dieWithError("Unable to initialise the physics library.");
}

OdeSession::~OdeSession()
{
    if (--gOpenSessions == 0)
        dCloseODE();
}
