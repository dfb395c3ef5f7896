/*
 * Cuts the queue of raw events into batches, one per frame, and picks out keyboard events that can
 * be delivered ahead of their batch. Batches are popped from the front, and the pointer and button
 * state advances with each popped event. The early pick only reads the queue and returns positions
 * in it, which hold until the next batch is popped.
 */
#include "platform/window/input_trickle.h"

#include <algorithm>

namespace qv::window_detail {

namespace {

constexpr int kRelease = 0;

bool same_key(const RawInput& a, const RawInput& b) {
    return a.kind == RawInput::Kind::Key && b.kind == RawInput::Kind::Key && a.code == b.code &&
           (a.code >= 0 || a.scancode == b.scancode);  // unknown keys are told apart by scancode
}

// Whether `next` must wait for a later frame than the events in `batch`.
bool conflicts(const std::vector<RawInput>& batch, const RawInput& next) {
    switch (next.kind) {
    case RawInput::Kind::MouseButton:
        // Press, release, press of one button takes three batches; another button may join any of
        // them.
        return std::any_of(batch.begin(), batch.end(), [&](const RawInput& e) {
            return e.kind == RawInput::Kind::MouseButton && e.code == next.code;
        });
    case RawInput::Kind::CursorPos:
        return std::any_of(batch.begin(), batch.end(),
                           [](const RawInput& e) { return e.kind == RawInput::Kind::MouseButton; });
    case RawInput::Kind::Key: {
        const bool release = next.action == kRelease;
        return std::any_of(batch.begin(), batch.end(), [&](const RawInput& e) {
            // A repeat counts as down like a press, so press and repeat share a batch while the
            // release waits.
            return same_key(e, next) && (e.action == kRelease) != release;
        });
    }
    // These never start a new batch themselves, but still wait behind an event that does.
    case RawInput::Kind::Scroll:
    case RawInput::Kind::Char: return false;
    }
    return false;
}

}  // namespace

std::vector<std::size_t> InputTrickle::direct_candidates(std::size_t from) const {
    auto keyboard = [](const RawInput& e) { return e.kind == RawInput::Kind::Key || e.kind == RawInput::Kind::Char; };
    std::vector<std::size_t> out;
    from = std::min(from, queue_.size());
    for (std::size_t i = 0; i < from; ++i) {
        const RawInput& e = queue_[i];
        if (e.kind == RawInput::Kind::MouseButton || (keyboard(e) && !e.direct)) return out;
    }
    for (std::size_t i = from; i < queue_.size(); ++i) {
        const RawInput& e = queue_[i];
        // With key, click, key queued and `from` 0, only position 0 is returned.
        if (e.kind == RawInput::Kind::MouseButton) break;
        if (keyboard(e)) out.push_back(i);
    }
    return out;
}

std::vector<RawInput> InputTrickle::next_batch() {
    std::vector<RawInput> batch;
    // An empty batch conflicts with nothing, so a queue that is not empty always gives up at least
    // one event.
    while (!queue_.empty() && !conflicts(batch, queue_.front())) {
        const RawInput& e = queue_.front();
        if (e.kind == RawInput::Kind::CursorPos) cursor_ = std::array<double, 2>{e.x, e.y};
        if (e.kind == RawInput::Kind::MouseButton && e.code >= 0 && e.code < kButtons)
            down_[static_cast<std::size_t>(e.code)] = e.action != kRelease;
        // Copied before the pop, which ends the life of what `e` refers to.
        batch.push_back(e);
        queue_.pop_front();
    }
    return batch;
}

}  // namespace qv::window_detail
