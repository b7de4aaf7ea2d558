#pragma once

#include "protocol/RemoteInterfaces.h"

class RemoteCallSink;

// The server's one public object: a client joins through it. The answer comes later, from
// the game thread, as Client::connectCallback.
class Connector_i : public POA_Connector {
public:
    explicit Connector_i(RemoteCallSink& sink);

    // A nil client reference is refused with BAD_PARAM: there would be nobody to answer.
    void connect(const char* playerName, Client_ptr clientRef) override;

private:
    RemoteCallSink& mSink;
};
