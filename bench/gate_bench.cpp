// What the gate's calls cost as the number of peers it knows grows: the game thread gives back
// a player's join (an admission ticket), the ORB's threads ask about a newcomer's connection and
// his join. Each is timed with 10, 1,000 and 100,000 peers known (as many addresses each holding
// a join the game has not answered yet, which the gate may not forget), over a few thousand calls.
//
// Usage: gate_bench [peer counts...]   (scripts/run-bench: QTV_BENCH_ONLY=gate)
// It prints, for each count, the mean and the longest microseconds of each call.

#include "server/defence/Admission.h"
#include "server/defence/ConnectionGate.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string address(int index)
{
    return "10." + std::to_string(index / 65536 % 256) + "." + std::to_string(index / 256 % 256) + "."
           + std::to_string(index % 256);
}

struct Timing {
    double totalUs = 0.0;
    double longestUs = 0.0;
    int calls = 0;

    template <typename Call>
    void time(const Call& call)
    {
        const Clock::time_point start = Clock::now();
        call();
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        totalUs += us;
        longestUs = std::max(longestUs, us);
        ++calls;
    }
    void print(const char* what) const
    {
        std::printf("  %-34s mean %7.2f us, longest %8.1f us\n", what, calls ? totalUs / calls : 0.0, longestUs);
    }
};

void measure(int peers)
{
    int32_t now = 1000;
    ConnectionGate gate([&now] { return now; });
    Admission admission(gate);
    std::vector<std::shared_ptr<AdmissionTicket>> held;
    for (int index = 0; index < peers; ++index)
        held.push_back(admission.admit(CallerAddress{address(index), "giop:tcp:" + address(index) + ":4000"}));
    now += 10;

    constexpr int kCalls = 5000;
    Timing join;
    Timing giveBack;
    Timing enter;
    Timing accept;
    std::vector<std::shared_ptr<AdmissionTicket>> tickets;
    for (int call = 0; call < kCalls; ++call) {
        const std::string host = "192.168." + std::to_string(call / 256 % 256) + "." + std::to_string(call % 256);
        const std::string peer = "giop:tcp:" + host + ":5000";
        bool entered = false;
        enter.time([&] { entered = gate.mayEnter(host); });
        accept.time([&] { gate.accepted(static_cast<ConnectionGate::Id>(call + 1), peer); });
        if (!entered)
            gate.notAccepted(peer);
        join.time([&] { tickets.push_back(admission.admit(CallerAddress{host, peer})); });
        if (tickets.back())
            tickets.back()->holdConnection(gate);
        giveBack.time([&] { tickets.pop_back(); });
        gate.closed(static_cast<ConnectionGate::Id>(call + 1));
        now += 1;
    }
    std::printf("%d peers known (%zu remembered at the end)\n", peers, gate.peersKnown());
    enter.print("mayEnter (the accept pacer)");
    accept.print("accepted (the ORB's interceptor)");
    join.print("admit (a join)");
    giveBack.print("ticket given back (the game thread)");
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {10, 1000, 100000};
    for (const int peers : counts)
        measure(peers);
    return 0;
}
