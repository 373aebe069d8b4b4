// Long random runs of posts, filtered peeks and window destruction against
// a plain list that applies the documented rules, so that the queue's
// indexes are checked in mixes no hand-written case covers.
#include "MessagingTestSupport.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr UINT kNote = WM_APP + 1000;
const UINT kNumbers[] = {WM_USER, WM_USER + 1, WM_USER + 2, kNote};

struct SRange {
    UINT min;
    UINT max;
};
const SRange kRanges[] = {{0, 0}, {WM_USER, WM_USER}, {WM_USER, WM_USER + 1}, {WM_USER + 1, kNote}, {kNote, kNote}};

// Where a message goes or what a peek filters on.
enum ETarget { kThread, kA, kB, kAny, kTargetCount };

const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

struct SQueued {
    ETarget target;
    UINT message;
    WPARAM id;
};

struct SModelCase {
    const char* name;
    std::uint32_t seed;
    int steps;
};

void PrintTo(const SModelCase& c, std::ostream* os) { *os << c.name; }

const SModelCase kModelCases[] = {
    {"SeedOne", 1, 4000},
    {"SeedTwo", 2, 4000},
    {"SeedThree", 3, 4000},
};

class QueueModelTest : public MessagingTest, public ::testing::WithParamInterface<SModelCase> {
protected:
    void SetUp() override {
        MessagingTest::SetUp();
        m_hWindows[kA] = CreateTestWindow();
        m_hWindows[kB] = CreateTestWindow();
    }

    // A null window posts a thread message; as a filter it means any window,
    // so thread messages alone are asked for with the pseudo-handle -1.
    HWND PostTarget(ETarget target) const { return target == kThread ? nullptr : m_hWindows[target]; }
    HWND FilterTarget(ETarget target) const {
        return target == kAny ? nullptr : target == kThread ? kThreadMessagesOnly : m_hWindows[target];
    }

    static bool Matches(const SQueued& queued, ETarget filter, SRange range) {
        bool bAllNumbers = range.min == 0 && range.max == 0;
        bool bInRange = bAllNumbers || (queued.message >= range.min && queued.message <= range.max);
        return bInRange && (filter == kAny || filter == queued.target);
    }

    HWND m_hWindows[kTargetCount] = {};
};

TEST_P(QueueModelTest, AgreesWithTheRules) {
    std::mt19937 random(GetParam().seed);
    std::vector<SQueued> model;
    WPARAM nextId = 0;

    for (int step = 0; step < GetParam().steps; ++step) {
        const auto choice = random() % 100;
        if (choice < 45) {
            SQueued queued{static_cast<ETarget>(random() % 3), kNumbers[random() % 4], nextId++};
            ASSERT_TRUE(PostMessageA(PostTarget(queued.target), queued.message, queued.id, 0));
            model.push_back(queued);
        } else if (choice < 97) {
            ETarget filter = static_cast<ETarget>(random() % kTargetCount);
            SRange range = kRanges[random() % 5];
            bool bRemove = random() % 5 != 0;
            auto expected = std::find_if(model.begin(), model.end(),
                                         [&](const SQueued& queued) { return Matches(queued, filter, range); });
            MSG msg{};
            BOOL bFound = PeekMessageA(&msg, FilterTarget(filter), range.min, range.max,
                                       bRemove ? PM_REMOVE | PM_NOYIELD : PM_NOREMOVE);
            ASSERT_EQ(bFound != FALSE, expected != model.end()) << "step " << step;
            if (expected == model.end()) {
                continue;
            }
            ASSERT_EQ(msg.wParam, expected->id) << "step " << step;
            ASSERT_EQ(msg.hwnd, PostTarget(expected->target));
            ASSERT_EQ(msg.message, expected->message);
            if (bRemove) {
                model.erase(expected);
            }
        } else {
            // A new window in place of A; the old one's messages go with it.
            ASSERT_TRUE(DestroyWindow(m_hWindows[kA]));
            std::erase_if(model, [](const SQueued& queued) { return queued.target == kA; });
            m_hWindows[kA] = CreateTestWindow();
        }
    }

    std::vector<MSG> left = Drain();
    ASSERT_EQ(left.size(), model.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        EXPECT_EQ(left[i].wParam, model[i].id);
    }
}

INSTANTIATE_TEST_SUITE_P(Model, QueueModelTest, ::testing::ValuesIn(kModelCases), SCaseName());

} // namespace
