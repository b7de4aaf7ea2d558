// The common globals of both programs, defined in this one file so that they come into
// being in this order before main and go away in the reverse order after it: the log must
// outlive everything that may write to it, the settings everything that reads them.

#include "foundation/DataFiles.h"
#include "foundation/GameClock.h"
#include "foundation/Log.h"
#include "foundation/RefCounter.h"
#include "foundation/Settings.h"
#include "foundation/Translator.h"
#include "model/GameParameters.h"
#include "model/ModelManager.h"

#include <string>

// 1. The log: no sink, no file, threshold 2, no echo.
Log gLog;

// 2. The user directory, filled by the start-up.
std::string gUserDirectory;

// 3. The heap addresses of counted objects still being built.
HeapAddressList gHeapAddresses;

// 4. The settings with their defaults.
Settings gSettings;

// 5, 6. The exit teardown of the model manager, then of the model cache: registered in this
// order, they run in the reverse one, so the cache lets go of its prototypes while the
// manager still exists. Only the client registers them.
[[maybe_unused]] static const bool gModelManagerTeardown = registerModelManagerTeardown();
[[maybe_unused]] static const bool gModelCacheTeardown = registerModelCacheTeardown();

// 7. The game clock with its two mutexes.
GameClock gGameClock;

// 8. The translations.
Translator gTranslator;

// 9. The definition tables, empty until the start-up loads them.
GameParameters gGameParameters;

// 10. The proxy-object factories of the remote interfaces live in the generated stubs.
