// What each client hears of the players: every player once, his record whenever it
// changed, and his leaving.

#include "NetworkFixture.h"

#include "model/Player.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Copies the CORBA sequence into a vector, so that one comparison covers length, order and
// content, and a failure prints the ids.
std::vector<int> deletedPlayers(const NETGameState& state)
{
    std::vector<int> ids;
    for (CORBA::ULong index = 0; index < state.deletedPlayers.length(); ++index)
        ids.push_back(state.deletedPlayers[index]);
    return ids;
}

// Joins id and name to one string, such as "0:anna", so that a name under the wrong id fails the
// comparison.
std::vector<std::string> newPlayerNames(const NETGameState& state)
{
    std::vector<std::string> names;
    for (CORBA::ULong index = 0; index < state.newPlayers.length(); ++index)
        names.push_back(std::to_string(state.newPlayers[index].playerId) + ":" + state.newPlayers[index].playerName.in());
    return names;
}

} // namespace

class PackerPlayers : public nettest::PackingFixture {};

TEST_F(PackerPlayers, FirstStateAnnouncesEveryPlayerWithHisRecord)
{
    const int human = addHuman("anna");
    const int computer = addComputer("bot");
    Player& anna = *game.getPlayer(human);
    // These values are set before the first pack(), so the first record must already carry them.
    anna.kills = 3;
    anna.deaths = 2;
    anna.ready = true;

    const NETGameState first = pack(human);
    EXPECT_EQ((std::vector<std::string>{"0:anna", "1:bot"}), newPlayerNames(first));
    // Every added player's slot value differs from the -1 a new record starts with.
    ASSERT_EQ(2u, first.changedPlayers.length());
    const NETPlayer& record = first.changedPlayers[0];
    EXPECT_STREQ("anna", record.playerName.in());
    EXPECT_EQ(human, record.playerId);
    EXPECT_EQ(2, record.deaths);
    EXPECT_EQ(3, record.kills);
    EXPECT_EQ(human, record.slot);
    EXPECT_TRUE(record.ready);
    EXPECT_EQ(computer, first.changedPlayers[1].playerId);

    // Nothing changed since the first state, so neither list may repeat a player.
    const NETGameState second = pack(human);
    EXPECT_EQ(0u, second.newPlayers.length());
    EXPECT_EQ(0u, second.changedPlayers.length());
}

TEST_F(PackerPlayers, SendsARecordAgainWhenAnyOfItsValuesChanged)
{
    struct Case {
        const char* what;
        std::function<void(Player&)> change;
    };
    // The changes pile up on the same player. Each one only has to differ from the record sent
    // last, so the starting values do not matter.
    const Case cases[] = {
        {"kills", [](Player& player) { ++player.kills; }},
        {"deaths", [](Player& player) { ++player.deaths; }},
        {"score", [](Player& player) { player.score -= 1; }},
        {"ready", [](Player& player) { player.ready = !player.ready; }},
        {"name", [](Player& player) { player.name += "x"; }},
    };
    const int watcher = addHuman("watcher");
    const int watched = addHuman("watched");
    // This state uses up the announcement of both players. Without it the first case would find
    // two changed records instead of one.
    pack(watcher);
    for (const Case& c : cases) {
        c.change(*game.getPlayer(watched));
        const NETGameState state = pack(watcher);
        ASSERT_EQ(1u, state.changedPlayers.length()) << c.what;
        EXPECT_EQ(watched, state.changedPlayers[0].playerId) << c.what;
        // Packing again shows that the change is sent once, and leaves nothing pending for the
        // next case.
        EXPECT_EQ(0u, pack(watcher).changedPlayers.length()) << c.what;
    }
}

TEST_F(PackerPlayers, APlayerWhoLeavesIsReportedOnceToEveryClientThatKnewHim)
{
    const int first = addHuman("first");
    const int second = addHuman("second");
    const int leaving = addHuman("leaving");
    // Both clients must have heard of the leaving player first, as only those who knew him are
    // told that he went.
    pack(first);
    pack(second);

    game.removePlayer(leaving);
    EXPECT_EQ(std::vector<int>{leaving}, deletedPlayers(pack(first)));
    EXPECT_EQ(std::vector<int>{}, deletedPlayers(pack(first)));
    // The two states packed for the first client have not used up the second one's report: what
    // was told is kept per client.
    EXPECT_EQ(std::vector<int>{leaving}, deletedPlayers(pack(second)));
}

TEST_F(PackerPlayers, ASlotTakenAgainBetweenTwoStatesIsOnlyAChange)
{
    const int watcher = addHuman("watcher");
    const int leaving = addHuman("leaving");
    pack(watcher);

    game.removePlayer(leaving);
    // The rest of the test depends on the newcomer getting the freed id, so this is asserted. No
    // state is packed in between, and the watcher never sees the slot empty.
    ASSERT_EQ(leaving, addHuman("newcomer"));

    const NETGameState state = pack(watcher);
    EXPECT_EQ(0u, state.deletedPlayers.length());
    EXPECT_EQ(0u, state.newPlayers.length());
    // The watcher learns of the new player through a changed record under the id he already knows.
    ASSERT_EQ(1u, state.changedPlayers.length());
    EXPECT_STREQ("newcomer", state.changedPlayers[0].playerName.in());
}
