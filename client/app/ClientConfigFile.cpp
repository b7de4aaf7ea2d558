// The client's own configuration file.

#include "foundation/Application.h"

// Loading and saving pass the same two setting names, so both address one file.
void Application::loadConfigFile()
{
    loadProgramConfigFile("client_config_file", "client_config_file_template");
}

void Application::saveConfigFile()
{
    saveProgramConfigFile("client_config_file", "client_config_file_template");
}
