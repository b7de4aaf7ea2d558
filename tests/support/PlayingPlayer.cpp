#include "support/PlayingPlayer.h"

#include "support/ServerProcess.h"

namespace testsupport {

PlayingPlayer::PlayingPlayer(const ServerProcess& server)
{
    const IorAnswer answer = requestIor("127.0.0.1", server.addressPort());
    ior = answer.ior;
    joined = answer.ok && client.connect(ior, "steady") && client.connectText() == "OK";
}

void PlayingPlayer::startAiming()
{
    mAiming = std::make_unique<AimingCalls>(client);
}

void PlayingPlayer::stopAiming()
{
    if (mAiming)
        mAiming->stop();
}

} // namespace testsupport
