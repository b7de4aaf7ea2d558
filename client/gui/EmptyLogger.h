#pragma once

#include <CEGUI/Logger.h>

// The GUI library's log: everything it says is dropped (our own log has what matters).
class EmptyLogger : public CEGUI::Logger {
public:
    void logEvent(const CEGUI::String& message, CEGUI::LoggingLevel level = CEGUI::Standard) override {}
    void setLogFilename(const CEGUI::String& filename, bool append = false) override {}
};
