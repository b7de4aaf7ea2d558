/*
 * Checks the order in which a SerializeManager runs its workers, and how workers get on and off
 * its list. NamedWorker appends its name to the commands of the state it processes, and runOrder
 * runs a manager over a fresh state and reads the names back, so the message itself is the record
 * of the run. PlainManager is filled by hand through addWorker. AggregateManager builds its
 * workers through createWorkers, where they list themselves while being constructed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "protocol/SerializeManager.h"
#include "protocol/SerializeWorker.h"

namespace {

// Signs the message with its name, so a run's order can be read back from the message.
class NamedWorker : public SerializeWorker {
public:
    // A worker built this way is on no list until addWorker is called; the constructor below takes
    // the manager and gets the worker listed at once.
    NamedWorker(std::string name, int32_t priority) : SerializeWorker(priority), mName(std::move(name)) {}
    NamedWorker(SerializeManager& manager, std::string name, int32_t priority)
        : SerializeWorker(manager, priority), mName(std::move(name))
    {
    }

    void process(NETGameState& state) override
    {
        // The sequence must be lengthened before the new slot may be written. Assigning a const
        // char* to the slot copies the text, so the message does not depend on the worker's life.
        const CORBA::ULong length = state.commands.length();
        state.commands.length(length + 1);
        state.commands[length] = mName.c_str();
    }

private:
    std::string mName;
};

class PlainManager : public SerializeManager {
protected:
    // The tests with this manager never call createWorkers, so there is no aggregate to supply.
    std::unique_ptr<SerializeWorker> createAggregate() override { return nullptr; }
};

std::vector<std::string> runOrder(SerializeManager& manager)
{
    // A fresh state for each run keeps names of an earlier run out of the result.
    NETGameState state;
    manager.run(state);
    std::vector<std::string> names;
    for (CORBA::ULong i = 0; i < state.commands.length(); ++i)
        names.emplace_back(state.commands[i].in());
    return names;
}

TEST(SerializeOrder, WorkersRunByPriorityAndLatestFirstAmongEquals)
{
    struct Case {
        const char* description;
        std::vector<std::pair<std::string, int32_t>> added;
        std::vector<std::string> expectedRun;
    };
    // The list behaves as if a new worker went in before the first one whose priority is not
    // lower. With old100, 90, new100 added in that order, 90 goes ahead of old100, and new100 then
    // lands between the two, which gives 90, new100, old100.
    const Case cases[] = {
        {"two of 200: the second runs first", {{"first", 200}, {"second", 200}}, {"second", "first"}},
        {"a 100 after a 100 and a 90", {{"old100", 100}, {"90", 90}, {"new100", 100}}, {"90", "new100", "old100"}},
        {"lower first, whatever the order of adding", {{"300", 300}, {"-5", -5}, {"200", 200}, {"250", 250}},
         {"-5", "200", "250", "300"}},
        {"the server's packers, all 200, run in reverse",
         {{"HistoryPacker", 200}, {"CommandPacker", 200}, {"CollisionsPacker", 200}, {"NewObjectsPacker", 200},
          {"DeletedObjectsPacker", 200}, {"PlayersPacker", 200}, {"NewPlayersPacker", 200},
          {"DeletedPlayersPacker", 200}, {"GameStateNumberPacker", 200}, {"StateOfGamePacker", 200},
          {"ConditionStatusPacker", 200}},
         {"ConditionStatusPacker", "StateOfGamePacker", "GameStateNumberPacker", "DeletedPlayersPacker",
          "NewPlayersPacker", "PlayersPacker", "DeletedObjectsPacker", "NewObjectsPacker", "CollisionsPacker",
          "CommandPacker", "HistoryPacker"}},
        {"the client's unpackers",
         {{"BasicHistoryUnpacker", 200}, {"TankHistoryUnpacker", 200}, {"CommandUnpacker", 200},
          {"CollisionUnpacker", 200}, {"NewTankUnpacker", 90}, {"NewProjectileUnpacker", 100},
          {"NewBonusBoxUnpacker", 100}, {"DeletedObjUnpacker", 290}, {"PlayerUnpacker", 200},
          {"NewPlayerUnpacker", 80}, {"DeletedPlayerUnpacker", 300}, {"StateOfGameUnpacker", 200},
          {"ConditionStatusUnpacker", 200}},
         {"NewPlayerUnpacker", "NewTankUnpacker", "NewBonusBoxUnpacker", "NewProjectileUnpacker",
          "ConditionStatusUnpacker", "StateOfGameUnpacker", "PlayerUnpacker", "CollisionUnpacker", "CommandUnpacker",
          "TankHistoryUnpacker", "BasicHistoryUnpacker", "DeletedObjUnpacker", "DeletedPlayerUnpacker"}},
    };
    for (const Case& c : cases) {
        PlainManager manager;
        std::vector<std::unique_ptr<NamedWorker>> workers;
        for (const auto& [name, priority] : c.added) {
            // The manager is given bare pointers. Each worker is allocated on its own, so its
            // address holds while the vector grows.
            workers.push_back(std::make_unique<NamedWorker>(name, priority));
            manager.addWorker(workers.back().get());
        }
        EXPECT_EQ(c.expectedRun, runOrder(manager)) << c.description;
    }
}

class DefaultWorker : public SerializeWorker {
public:
    void process(NETGameState&) override {}
};

TEST(SerializeOrder, PriorityIs200UnlessGiven)
{
    // Built without a manager, so the default priority is read without any list being involved.
    EXPECT_EQ(200, DefaultWorker().getPriority());
}

TEST(SerializeOrder, RemovingTakesOutOnlyThatWorker)
{
    PlainManager manager;
    NamedWorker a("a", 100);
    NamedWorker b("b", 200);
    NamedWorker stranger("stranger", 150);
    manager.addWorker(&a);
    manager.addWorker(&b);
    // Listing b a second time is deliberate: it then runs twice, and one removeWorker call has to
    // take out both entries.
    manager.addWorker(&b);

    manager.removeWorker(&stranger);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "b"}), runOrder(manager)) << "a worker never listed";

    manager.removeWorker(&b);
    EXPECT_EQ((std::vector<std::string>{"a"}), runOrder(manager)) << "every entry of a worker listed twice";
}

// Like the programs' aggregates: one worker that holds the others as members, each of which
// lists itself as it is built.
class AggregateWorker : public NamedWorker {
public:
    // The base is built first, then the members in the order of their declaration, so the workers
    // are listed as aggregate, second, early. By priority early (50) runs first, and of the two
    // with 200 the later one, second, runs before aggregate. Swapping the member declarations
    // would not change that, but a second member with 200 would run before the first.
    explicit AggregateWorker(SerializeManager& manager)
        : NamedWorker(manager, "aggregate", 200), mSecond(manager, "second", 200), mEarly(manager, "early", 50)
    {
    }

private:
    NamedWorker mSecond;
    NamedWorker mEarly;
};

class AggregateManager : public SerializeManager {
protected:
    std::unique_ptr<SerializeWorker> createAggregate() override { return std::make_unique<AggregateWorker>(*this); }
};

TEST(SerializeOrder, BuildingTheAggregateListsEveryWorkerAndDeletingItUnlistsThem)
{
    const std::vector<std::string> expected = {"early", "second", "aggregate"};
    AggregateManager manager;
    manager.createWorkers();
    EXPECT_EQ(expected, runOrder(manager));

    // If the first set stayed listed, each name would appear twice in the run.
    manager.createWorkers();
    EXPECT_EQ(expected, runOrder(manager)) << "building again replaces the workers";

    manager.destroyWorkers();
    EXPECT_FALSE(manager.hasWorkers());
    EXPECT_TRUE(manager.workers().empty());

    // A manager that dies with its workers built takes them along without touching freed memory.
    AggregateManager another;
    // Nothing is asserted here; the check is the destruction at the end of the scope, where the
    // workers unlist themselves from a manager that is itself being destroyed.
    another.createWorkers();
}

} // namespace
