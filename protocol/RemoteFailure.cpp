/*
 * Turns the exception being handled into log lines, or into the end of the program. The shorter
 * overloads pass on to the longest, which rethrows the exception to learn its type and hands it to
 * one helper. The helpers for CORBA exceptions return to the caller, while the other two log and
 * then call die().
 */
#include "protocol/RemoteFailure.h"

#include <exception>

#include <omniORB4/CORBA.h>

#include "foundation/Log.h"

namespace {

void reportSystemException(const std::string& prefix, const CORBA::SystemException& error, const std::string& note)
{
    // The text is null for a minor code the ORB does not know, hence the empty string below.
    const char* const minor = error.NP_minorString();
    gLog.error() << prefix << " with message: " << (minor ? minor : "") << note << std::endl;
}

void reportOtherException(const std::string& prefix, const CORBA::Exception& error, const std::string& note)
{
    const char* const name = error._name();
    if (name && *name)
        gLog.error() << prefix << " with exception name: " << name << note << std::endl;
    else
        gLog.error() << prefix << " with exception id: " << error._rep_id() << note << std::endl;
}

[[noreturn]] void dieOfFatalError(const std::string& prefix, const omniORB::fatalException& error)
{
    gLog.error() << prefix << " caused by omniORB fatal error:" << std::endl;
    gLog.error() << "  file: " << error.file() << std::endl;
    gLog.error() << "  line: " << error.line() << std::endl;
    gLog.error() << "  mesg: " << error.errmsg() << std::endl;
    die();
}

[[noreturn]] void dieOfUnknownError(const std::string& prefix)
{
    gLog.error() << prefix << " caused by unknown error." << std::endl;
    die();
}

} // namespace

void reportRemoteFailure(const std::string& prefix)
{
    reportRemoteFailure(prefix, prefix);
}

void reportRemoteFailure(const std::string& prefix, const std::string& fatalPrefix)
{
    reportRemoteFailure(prefix, fatalPrefix, std::string());
}

void reportRemoteFailure(const std::string& prefix, const std::string& fatalPrefix, const std::string& note)
{
    // A bare throw with no exception in flight would call std::terminate and log nothing.
    if (!std::current_exception())
        dieOfUnknownError(prefix);
    try {
        // SystemException derives from CORBA::Exception, so its handler must come first or the
        // general one would take it.
        throw;
    } catch (const CORBA::SystemException& error) {
        reportSystemException(prefix, error, note);
    } catch (const CORBA::Exception& error) {
        reportOtherException(prefix, error, note);
    } catch (const omniORB::fatalException& error) {
        dieOfFatalError(fatalPrefix, error);
    } catch (...) {
        dieOfUnknownError(prefix);
    }
}
