#pragma once

#include "protocol/RemoteInterfaces.h"

class Admission;
class RemoteCallSink;

// The server's one public object: a client joins through it. The answer comes later, from
// the player's send thread, as Client::connectCallback.
class Connector_i : public POA_Connector {
public:
    // Joins go through the admission, which keeps one peer from taking every slot.
    Connector_i(RemoteCallSink& sink, Admission& admission);

    // A nil client reference is refused with BAD_PARAM: there would be nobody to answer. A
    // caller over his limits is refused with NO_RESOURCES; one whose Client object cannot be
    // called back over his own connection with BAD_PARAM. A refused connect reaches nothing
    // of the game.
    void connect(const char* playerName, Client_ptr clientRef) override;

    // Notes who is calling, for the operation that runs next on this thread.
    CORBA::Boolean _dispatch(omniCallHandle& handle) override;

private:
    RemoteCallSink& mSink;
    Admission& mAdmission;
};
