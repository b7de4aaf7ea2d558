#pragma once

#include "client/app/ApplicationClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

// The client application without a window: its commander, console, key bindings and input
// dispatcher, with the repository's data and a user folder of its own. One application
// serves the whole test program (its end would quit SDL under the other tests' window);
// each test starts with an empty console, no aliases and the settings as they were.
class ClientAppFixture : public ::testing::Test {
protected:
    ClientAppFixture();
    ~ClientAppFixture() override;

    // Runs the line as the player typed it, with everything it queues.
    void run(const std::string& line);
    // The console's newest line, empty when there is none.
    std::string lastLine();
    std::string userFile(const std::string& name) const;

    testsupport::WorkingDirectory mDirectory;
    ApplicationClient* mApplication;

private:
    std::map<std::string, std::string> mSettings;
};
