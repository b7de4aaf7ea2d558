// The server's own configuration file.

#include "foundation/Application.h"

// Binds loading and saving of the configuration to one pair of names, identical in both.
void Application::loadConfigFile()
{
    loadProgramConfigFile("server_config_file", "server_config_file_template");
}

void Application::saveConfigFile()
{
    saveProgramConfigFile("server_config_file", "server_config_file_template");
}
