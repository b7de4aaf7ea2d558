#include "server/defence/AnswerBudget.h"

#include "foundation/Task.h"

#include <algorithm>

namespace {

// A full memory is swept at most this often (milliseconds), so that a flood of fresh
// addresses does not make every datagram sweep it.
constexpr int64_t kCleanIntervalMs = 250;

} // namespace

AnswerBudget::AnswerBudget(double perSecond, double reservedPerSecond, size_t maxRemembered)
    : mGeneral(2.0 * std::max(perSecond - reservedPerSecond, 0.0), std::max(perSecond - reservedPerSecond, 0.0), 1),
      mKept(2.0 * std::max(reservedPerSecond, 0.0), std::max(reservedPerSecond, 0.0), 1),
      mMaxRemembered(maxRemembered)
{
}

bool AnswerBudget::take(const std::string& source, int32_t now)
{
    if (mGeneral.take("", now))
        return true;
    const auto found = mRefused.find(source);
    if (found == mRefused.end()) {
        remember(source, now);
        return false;
    }
    if (takeKept(found->second, now))
        return true;
    // Asking again too soon, or too late, starts the wait afresh.
    found->second.refusedAt = now;
    return false;
}

bool AnswerBudget::takeKept(Refused& asker, int32_t now)
{
    const int64_t sinceRefusal = tickSpan(asker.refusedAt, now);
    if (sinceRefusal < kRetryFromMs || sinceRefusal > kRetryUntilMs)
        return false;
    if (asker.hadKeptAnswer && tickSpan(asker.keptAnswerAt, now) < kKeptAnswerIntervalMs)
        return false;
    if (!mKept.take("", now))
        return false;
    asker.hadKeptAnswer = true;
    asker.keptAnswerAt = now;
    return true;
}

void AnswerBudget::remember(const std::string& source, int32_t now)
{
    if (mRefused.size() >= mMaxRemembered && (!mEverCleaned || tickSpan(mCleanedAt, now) >= kCleanIntervalMs)) {
        mEverCleaned = true;
        mCleanedAt = now;
        // Askers past their retry time and their kept answer's interval have nothing to lose.
        for (auto asker = mRefused.begin(); asker != mRefused.end();) {
            const bool waiting = tickSpan(asker->second.refusedAt, now) <= kRetryUntilMs;
            const bool cooling = asker->second.hadKeptAnswer
                              && tickSpan(asker->second.keptAnswerAt, now) < kKeptAnswerIntervalMs;
            if (waiting || cooling)
                ++asker;
            else
                asker = mRefused.erase(asker);
        }
    }
    // Under a flood of more fresh addresses than that, newcomers are not remembered: only
    // their chance at the kept part is lost, never the memory's bound.
    if (mRefused.size() >= mMaxRemembered)
        return;
    mRefused.emplace(source, Refused{now, 0, false});
}
