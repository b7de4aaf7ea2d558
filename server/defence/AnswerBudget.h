#pragma once

#include "foundation/RateLimit.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

// How many answers the address service gives in all. Source addresses of datagrams are
// easily forged, so the service answers only so often whatever the sources, and an answer
// is many times the size of the request that draws it. But a flood of forged requests
// would then take every answer, and a real client, who asks again about a second after an
// unanswered request, would never get one. So part of the budget is kept for askers who
// were refused a moment ago and ask again at a client's pace: a flood that sends from each
// of its addresses only now and then, or many times at once, cannot spend that part.
class AnswerBudget {
public:
    // A refused asker who asks again this long after the refusal counts as retrying
    // (milliseconds): a client waits a second for the answer, then asks again.
    static constexpr int64_t kRetryFromMs = 500;
    static constexpr int64_t kRetryUntilMs = 2000;
    // An asker gets at most one answer of the kept part in this time.
    static constexpr int64_t kKeptAnswerIntervalMs = 10000;

    // perSecond answers a second in all (a burst of two seconds' worth), reservedPerSecond
    // of them kept for retrying askers. At most maxRemembered refused askers are remembered.
    AnswerBudget(double perSecond, double reservedPerSecond, size_t maxRemembered = 16384);

    // True, spending one answer, when the source may be answered now.
    bool take(const std::string& source, int32_t now);

private:
    struct Refused {
        int32_t refusedAt = 0;
        int32_t keptAnswerAt = 0;
        bool hadKeptAnswer = false;
    };
    bool takeKept(Refused& asker, int32_t now);
    void remember(const std::string& source, int32_t now);

    KeyedRateLimit mGeneral;
    KeyedRateLimit mKept;
    size_t mMaxRemembered;
    std::unordered_map<std::string, Refused> mRefused;
    int32_t mCleanedAt = 0;
    bool mEverCleaned = false;
};
