#pragma once

// What the server reads of the ORB's own records, from the headers of its development files
// that describe how it works inside. Nothing there is promised from one release to the next,
// so everything used is checked here, and the configure step compiles this header alone
// (server/CMakeLists.txt) to stop at once, saying why, when the installed ORB differs: a new
// release is to be read again (giopBiDir.cc, giopRope.cc, omniObjRef.cc of its source) before
// kWrittenForOrbVersion is raised.
//
// How a callback finds its connection, in the release this was written for: when a reference
// is read from a call's arguments on a connection that switched to bidirectional GIOP, the ORB
// adds a component naming that connection's peer ("sendfrom") after the reference's own
// profiles, then binds the reference to the first bidirectional rope (a connection a peer
// opened, with the listen points the peer announced over it) whose peer matches the first such
// component it finds, and one of whose listen points is an address of the reference. Every
// call on the reference then goes over the first strand of that rope.

#include <omniORB4/CORBA.h>
#include <omniORB4/callHandle.h>
#include <omniORB4/omniTransport.h>
// These include one another by their bare names: only sources given the ORB's internal
// folder (server/CMakeLists.txt) may include this header.
#include <omniORB4/internal/giopBiDir.h>
#include <omniORB4/internal/giopStrand.h>
#include <omniORB4/internal/remoteIdentity.h>

#include <type_traits>
#include <utility>

namespace orbinternals {

constexpr const char* kWrittenForOrbVersion = "4.2.5";

constexpr bool sameText(const char* left, const char* right)
{
    return *left == *right && (*left == '\0' || sameText(left + 1, right + 1));
}

// The release installed, as its package says (server/CMakeLists.txt): the ORB's own headers
// take their version macro back.
#ifndef QTV_OMNIORB_VERSION
#error "QTV_OMNIORB_VERSION names the installed omniORB release (server/CMakeLists.txt)"
#endif
static_assert(sameText(QTV_OMNIORB_VERSION, kWrittenForOrbVersion),
              "the ORB's internal records are read as omniORB 4.2.5 keeps them: read the installed release's "
              "source again before raising kWrittenForOrbVersion");

// The strands of a rope: the ORB keeps them in a list only its ropes may touch. A pointer to
// that member may be formed by a class derived from Rope, and used by anyone.
struct RopeStrands : omni::Rope {
    static omni::RopeLink& of(omni::Rope& rope) { return rope.*(&RopeStrands::pd_strands); }

    static_assert(std::is_same<decltype(&RopeStrands::pd_strands), omni::RopeLink omni::Rope::*>::value,
                  "a rope's strands are no longer the list Rope::pd_strands");
};
static_assert(std::is_base_of<omni::giopRope, omni::BiDirServerRope>::value
                  && std::is_base_of<omni::Rope, omni::giopRope>::value,
              "the bidirectional server rope is no longer a rope");
static_assert(std::is_base_of<omni::Strand, omni::giopStrand>::value
                  && std::is_base_of<omni::RopeLink, omni::Strand>::value,
              "a strand is no longer linked into its rope's list by its own RopeLink");
static_assert(std::is_same<decltype(omni::giopStrand::connection), omni::giopConnection*>::value,
              "a strand no longer names its connection");
static_assert(std::is_same<decltype(std::declval<const omni::giopStrand&>().state()), omni::giopStrand::State>::value,
              "a strand's state is no longer read by state()");
static_assert(std::is_same<decltype(omni::omniTransportLock), omni_tracedmutex*>::value,
              "the ropes' lock is no longer omniTransportLock");
static_assert(std::is_same<decltype(std::declval<omniRemoteIdentity&>().rope()), omni::Rope*>::value,
              "a remote reference no longer names its rope");
static_assert(std::is_same<decltype(omniRemoteIdentity::downcast(std::declval<omniIdentity*>())),
                           omniRemoteIdentity*>::value,
              "a reference's identity is no longer told remote by omniRemoteIdentity::downcast");
static_assert(std::is_same<decltype(std::declval<omniObjRef&>()._identity()), omniIdentity*>::value,
              "a reference no longer names its identity");
static_assert(std::is_same<decltype(std::declval<omniCallHandle&>().connection()), omni::giopConnection*>::value,
              "a call's handle no longer names the connection it came in on");

// The connection the ORB's calls on the reference would go over once those ending are gone: the
// first strand of the bidirectional rope it is bound to that is neither dying nor passed over
// (a connection the server is closing, which the ORB has not seen end yet: a client whose old
// connection was closed to make room sends its join again over a new one, whose strand follows
// the old one's in the rope). Null for a reference the ORB would reach any other way (a
// connection of its own, or an object of this process), or when no such strand is left.
template <typename PassOver>
const omni::giopConnection* callbackConnection(CORBA::Object_ptr reference, const PassOver& passOver)
{
    if (CORBA::is_nil(reference))
        return nullptr;
    omniRemoteIdentity* const remote = omniRemoteIdentity::downcast(reference->_PR_getobj()->_identity());
    omni::BiDirServerRope* const rope = remote ? dynamic_cast<omni::BiDirServerRope*>(remote->rope()) : nullptr;
    if (!rope)
        return nullptr;
    omni_tracedmutex_lock lock(*omni::omniTransportLock);
    omni::RopeLink& strands = RopeStrands::of(*rope);
    for (omni::RopeLink* link = strands.next; link != &strands; link = link->next) {
        const omni::giopStrand* const strand = static_cast<omni::giopStrand*>(static_cast<omni::Strand*>(link));
        if (strand->state() != omni::giopStrand::DYING && !passOver(strand->connection))
            return strand->connection;
    }
    return nullptr;
}

} // namespace orbinternals
