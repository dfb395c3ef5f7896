/*
 * Checks a slot that holds at most one value, which a later put replaces and a take removes, first
 * within one thread and then from a worker to the thread that polls for it.
 */
#include "core/result_slot.h"

#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ResultSlot, PutReplacesAndTakeEmpties) {
    auto slot = make_result_slot<std::string>();
    EXPECT_FALSE(slot->has_value());
    EXPECT_FALSE(slot->take().has_value());
    slot->put("first");
    slot->put("second");
    EXPECT_TRUE(slot->has_value());
    EXPECT_EQ(slot->take(), "second");
    EXPECT_FALSE(slot->has_value());
    EXPECT_FALSE(slot->take().has_value());
}

TEST(ResultSlot, HandsAValueFromAWorkerThread) {
    auto slot = make_result_slot<int>();
    // The worker captures its own copy of the handle and shares the slot through it.
    std::thread worker([slot] { slot->put(42); });
    while (!slot->has_value()) std::this_thread::yield();
    EXPECT_EQ(slot->take(), 42);
    worker.join();
}

}  // namespace
}  // namespace qv
