#pragma once

#include <string>
#include <vector>

namespace testsupport {

// This test program started again to run one of its disabled tests (the helper), with extra
// "NAME=value" environment entries: a process of its own has an ORB and a connection to the
// server of its own. What the helper prints on standard output after "report " is its report.
class HelperProcess {
public:
    HelperProcess(const std::string& testName, const std::vector<std::string>& environment);
    // Kills the helper when it is still running.
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Whether the helper could be started.
    bool started() const { return mPid > 0; }
    // Waits for the helper's end and returns the line it reported (after "report "); empty
    // when it reported none.
    std::string report();

private:
    int mPid = -1;
    int mOutput = -1;
};

} // namespace testsupport
