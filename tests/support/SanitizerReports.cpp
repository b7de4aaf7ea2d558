// In an instrumented build every process of a test run writes its sanitizer reports into one
// folder (scripts/run-tests sets log_path in ASAN_OPTIONS, UBSAN_OPTIONS and TSAN_OPTIONS). A
// report must say which test it came from, whichever process wrote it: the test program, a
// server, a client or a helper that the test started. So when a test starts, the test's name is
// put into the log path, for this process and, through the environment, for every program it
// starts from then on: "DIR/tsan" becomes "DIR/tsan.Suite.Name" (the sanitizer adds ".PID").

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

extern "C" {
// The sanitizers' run-time supplies it; without one the weak reference stays null.
void __sanitizer_set_report_path(const char* path) __attribute__((weak));
}

namespace {

// The log path of a sanitizer's options ("a=1:log_path=DIR/tsan:b=2"), empty when none.
std::string logPath(const std::string& options, size_t& start, size_t& end)
{
    const std::string key = "log_path=";
    size_t at = options.find(key);
    while (at != std::string::npos && at != 0 && options[at - 1] != ':' && options[at - 1] != ' ')
        at = options.find(key, at + 1);
    if (at == std::string::npos)
        return std::string();
    start = at + key.size();
    end = options.find_first_of(": ", start);
    if (end == std::string::npos)
        end = options.size();
    return options.substr(start, end - start);
}

// A test's name as a part of a file name: the '/' of parameterised tests would make a folder.
std::string fileNamePart(const ::testing::TestInfo& test)
{
    std::string name = std::string(test.test_suite_name()) + "." + test.name();
    for (char& c : name) {
        if (c == '/' || c == ':' || c == ' ')
            c = '-';
    }
    return name;
}

class SanitizerReportNames : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        const std::string suffix = "." + fileNamePart(test);
        for (Variable& variable : mVariables) {
            if (variable.basePath.empty())
                continue;
            const std::string path = variable.basePath + suffix;
            std::string options = variable.options;
            options.replace(variable.start, variable.end - variable.start, path);
            ::setenv(variable.name, options.c_str(), 1);
            if (variable.ownRunTime && __sanitizer_set_report_path)
                __sanitizer_set_report_path(path.c_str());
        }
    }

    SanitizerReportNames()
    {
        for (Variable& variable : mVariables) {
            const char* const options = std::getenv(variable.name);
            if (!options)
                continue;
            variable.options = options;
            variable.basePath = logPath(variable.options, variable.start, variable.end);
        }
    }

private:
    struct Variable {
        const char* name;
        // Whether this process's own reports follow the variable (AddressSanitizer's run-time
        // writes UndefinedBehaviorSanitizer's reports too, into its own path).
        bool ownRunTime;
        std::string options;
        std::string basePath;
        size_t start = 0;
        size_t end = 0;
    };
    Variable mVariables[3] = {{"ASAN_OPTIONS", true, "", "", 0, 0},
                              {"TSAN_OPTIONS", true, "", "", 0, 0},
                              {"UBSAN_OPTIONS", false, "", "", 0, 0}};
};

// Registered while the program starts, before gtest's main runs the tests.
const bool gRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SanitizerReportNames);
    return true;
}();

} // namespace
