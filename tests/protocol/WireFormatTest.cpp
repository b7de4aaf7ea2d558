// The layout of the records on the wire, and how the reader treats a message that lies about
// its lengths. CDR as GIOP carries it: longs and floats of 4 octets aligned to 4, chars of one
// octet, sequences and strings led by an unsigned 32-bit count.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "protocol/RemoteInterfaces.h"

namespace {

// A memory stream that converts chars and strings as two peers of this system agree to
// (ISO 8859-1 both native and on the wire, octets unchanged), without an ORB to say so.
class PeerStream : public cdrMemoryStream {
public:
    PeerStream() { useIso88591(); }
    PeerStream(void* buffer, size_t size) : cdrMemoryStream(buffer, size) { useIso88591(); }

private:
    void useIso88591()
    {
        pd_ncs_c = omni::omniCodeSet::getNCS_C(omni::omniCodeSet::ID_8859_1);
        pd_tcs_c = omni::omniCodeSet::getTCS_C(omni::omniCodeSet::ID_8859_1, GIOP::Version{1, 2});
    }
};

template <typename Record>
CORBA::ULong marshalledSize(const Record& record)
{
    PeerStream stream;
    record >>= stream;
    return stream.bufSize();
}

TEST(WireFormat, RecordsHaveTheirSizeOnTheWire)
{
    NETDebugText shortText;
    std::memset(shortText.textBlock, 0, sizeof shortText.textBlock);
    std::strcpy(reinterpret_cast<char*>(shortText.textBlock), "hi");
    NETDebugText fullText;
    std::memset(fullText.textBlock, 'x', sizeof fullText.textBlock);

    struct Case {
        const char* record;
        CORBA::ULong size;
        CORBA::ULong expected;
    };
    const Case cases[] = {
        {"NETHistoryPoint: 12 members of 4 octets", marshalledSize(NETHistoryPoint()), 48},
        {"NETTankHistoryPoint: a point and 6 more", marshalledSize(NETTankHistoryPoint()), 72},
        {"NETCollision", marshalledSize(NETCollision()), 32},
        {"NETNewObject", marshalledSize(NETNewObject()), 40},
        {"NETNewBonusBox", marshalledSize(NETNewBonusBox()), 36},
        {"NETDebugText with a short text: always 1024 octets", marshalledSize(shortText), 1032},
        {"NETDebugText with a full block", marshalledSize(fullText), 1032},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, c.size) << c.record;
}

// Writes the start of a NETGameState by hand, as a peer that does not play by the rules would.
class HostileMessage {
public:
    HostileMessage& number(CORBA::Long value)
    {
        value >>= mStream;
        return *this;
    }
    HostileMessage& count(CORBA::ULong value)
    {
        value >>= mStream;
        return *this;
    }
    HostileMessage& emptySequences(int howMany)
    {
        for (int i = 0; i < howMany; ++i)
            count(0);
        return *this;
    }
    HostileMessage& floats(int howMany)
    {
        for (int i = 0; i < howMany; ++i)
            CORBA::Float(1.0f) >>= mStream;
        return *this;
    }
    cdrMemoryStream& stream() { return mStream; }

private:
    PeerStream mStream;
};

TEST(WireFormat, ReaderRefusesLengthsThatDoNotFitTheMessage)
{
    constexpr CORBA::ULong kHuge = 0xfffffff0u;
    struct Case {
        const char* description;
        std::function<void(HostileMessage&)> write;
    };
    const Case cases[] = {
        {"commands count", [](HostileMessage& m) { m.number(0).count(kHuge); }},
        {"length of one command", [](HostileMessage& m) { m.number(0).count(1).count(kHuge); }},
        {"collisions count", [](HostileMessage& m) { m.number(0).emptySequences(1).count(kHuge); }},
        {"history points count", [](HostileMessage& m) { m.number(0).emptySequences(2).count(kHuge); }},
        {"history points count beyond the data sent",
         [](HostileMessage& m) { m.number(0).emptySequences(2).count(2).number(1).floats(10).number(5); }},
        {"deleted objects count", [](HostileMessage& m) { m.number(0).emptySequences(7).count(kHuge); }},
        {"debug texts count",
         [](HostileMessage& m) { m.number(0).emptySequences(12).number(-1).count(0x00ffffffu); }},
        {"message cut off after its number", [](HostileMessage& m) { m.number(3); }},
    };
    for (const Case& c : cases) {
        HostileMessage message;
        c.write(message);
        PeerStream incoming(message.stream().bufPtr(), message.stream().bufSize());
        NETGameState state;
        EXPECT_THROW(state <<= incoming, CORBA::MARSHAL) << c.description;
    }
}

TEST(WireFormat, WellFormedMessageReadsBack)
{
    // The hostile cases above differ from this one only in their lies.
    HostileMessage message;
    message.number(41).emptySequences(12).number(-1).count(0);
    PeerStream incoming(message.stream().bufPtr(), message.stream().bufSize());
    NETGameState state;
    ASSERT_NO_THROW(state <<= incoming);
    EXPECT_EQ(41, state.gameStateNumber);
    EXPECT_EQ(-1, state.stateOfGame);
}

} // namespace
