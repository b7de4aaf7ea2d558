#include "server/defence/AnswerBudget.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Only the kept part: 4 answers a second; the general part's one answer is spent.
AnswerBudget keptPartOnly()
{
    AnswerBudget budget(4.0, 4.0);
    budget.take("someone", 0);
    return budget;
}

} // namespace

TEST(AnswerBudget, AnAskerWhoAsksAgainAtAClientsPaceIsAnsweredFromTheKeptPart)
{
    struct Case {
        const char* what;
        int32_t againAfterMs;
        bool answered;
    };
    const Case cases[] = {
        {"a client's retry after its second of waiting", 1100, true},
        {"at the earliest", 500, true},
        {"at the latest", 2000, true},
        {"too soon: a burst from one source", 100, false},
        {"too late: a source of a flood that comes round again", 2500, false},
    };
    for (const Case& c : cases) {
        AnswerBudget budget = keptPartOnly();
        EXPECT_FALSE(budget.take("genuine", 1000)) << c.what;
        EXPECT_EQ(budget.take("genuine", 1000 + c.againAfterMs), c.answered) << c.what;
    }
}

TEST(AnswerBudget, TheKeptPartGoesToEachAskerOnlyOnceAWhile)
{
    AnswerBudget budget = keptPartOnly();
    EXPECT_FALSE(budget.take("genuine", 1000));
    EXPECT_TRUE(budget.take("genuine", 2100));
    // Refused again, and again a second later: still within the interval of its kept answer.
    EXPECT_FALSE(budget.take("genuine", 2200));
    EXPECT_FALSE(budget.take("genuine", 3300));
    EXPECT_FALSE(budget.take("genuine", 12000));
    EXPECT_TRUE(budget.take("genuine", 13100));
}

TEST(AnswerBudget, AFloodOfSourcesThatComeRoundEveryTwoAndAHalfSecondsLeavesTheKeptPart)
{
    // 10 answers a second in all, 4 of them kept for askers who ask again.
    AnswerBudget budget(10.0, 4.0);
    // 5000 sources in turn, 2000 datagrams a second, for 10 s: each asks every 2.5 s. A client
    // asks at 5 s and, unanswered, again at 6.1 s.
    int floodAnswers = 0;
    bool firstTry = false;
    bool secondTry = false;
    for (int index = 0; index < 20000; ++index) {
        const int32_t now = index / 2;
        if (budget.take("forged" + std::to_string(index % 5000), now))
            ++floodAnswers;
        if (index == 10000)
            firstTry = budget.take("genuine", now);
        if (index == 12200)
            secondTry = budget.take("genuine", now);
    }
    // The flood got the general part only: its burst of 12 and 6 a second.
    EXPECT_LE(floodAnswers, 12 + 6 * 10 + 1);
    EXPECT_FALSE(firstTry);
    EXPECT_TRUE(secondTry);
}

TEST(AnswerBudget, AnswersInAllStayWithinTheBudget)
{
    AnswerBudget budget(10.0, 4.0);
    int answers = 0;
    // 1100 sources, 1000 datagrams a second for 10 s: each asks every 1.1 s, a client's pace.
    for (int32_t now = 0; now < 10000; now += 10) {
        for (int source = 0; source < 10; ++source) {
            if (budget.take("source" + std::to_string(now / 10 % 110 * 10 + source), now))
                ++answers;
        }
    }
    // Both parts' bursts (2 s worth) and 10 s of their rates.
    EXPECT_LE(answers, 20 + 100 + 2);
}
