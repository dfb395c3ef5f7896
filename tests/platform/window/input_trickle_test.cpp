/*
 * Checks how InputTrickle splits queued window events into batches, one for each frame, so that a
 * press and its release do not fall into the same frame. Events go in with push and come out in
 * order with next_batch; the cursor and button state follow the batches taken, not the events
 * pushed. The table test writes each batch as a short string and compares the whole split. The
 * later tests cover the keyboard: whether a key still waits for a frame, and which keys may go to
 * their target as soon as they are read. Those count positions from the front of the queue, so
 * they mark events before taking any batch.
 */
#include "platform/window/input_trickle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::window_detail {
namespace {

// The action values given to RawInput::key and RawInput::button; later tests pass the same 0 and 1
// as plain numbers.
constexpr int kRelease = 0, kPress = 1, kRepeat = 2;

// The events of each batch, as "k65+" (key 65 pressed), "k65-", "k65r",
// "b0+", "c97", "m10,20", "s0,1", one batch per string.
std::vector<std::string> batches(std::vector<RawInput> events) {
    // Everything is pushed before the first batch is taken, as if all of it had arrived between
    // two frames.
    InputTrickle t;
    for (const RawInput& e : events) t.push(e);
    std::vector<std::string> out;
    // Ends only because next_batch takes at least one event from a queue that is not empty.
    while (!t.empty()) {
        std::string line;
        for (const RawInput& e : t.next_batch()) {
            if (!line.empty()) line += ' ';
            // Worked out for every kind, but only keys and buttons print it.
            const char* act = e.action == kRelease ? "-" : e.action == kPress ? "+" : "r";
            switch (e.kind) {
            case RawInput::Kind::Key: line += "k" + std::to_string(e.code) + act; break;
            case RawInput::Kind::MouseButton: line += "b" + std::to_string(e.code) + act; break;
            case RawInput::Kind::Char: line += "c" + std::to_string(e.code_point); break;
            case RawInput::Kind::CursorPos:
                // The cast drops fractions, so the cases keep to whole coordinates.
                line += "m" + std::to_string(static_cast<int>(e.x)) + "," + std::to_string(static_cast<int>(e.y));
                break;
            case RawInput::Kind::Scroll:
                line += "s" + std::to_string(static_cast<int>(e.x)) + "," + std::to_string(static_cast<int>(e.y));
                break;
            }
        }
        out.push_back(line);
    }
    return out;
}

// The cases fix where a batch ends: before a second change of the same key or button, and before a
// pointer move that follows a button event, so the press is seen where it happened. A release may
// share a batch with moves before it, as in "m5,5 m9,9 b0-". Order is kept throughout, so whatever
// follows a held-back event waits with it.
TEST(InputTrickle, EachFrameSeesPressesAndReleasesApart) {
    struct Case {
        const char* what;
        std::vector<RawInput> events;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a quick key: press and its character, then the release",
         {RawInput::key(65, 38, kPress, 0), RawInput::character(97, 0), RawInput::key(65, 38, kRelease, 0)},
         {"k65+ c97", "k65-"}},
        {"typing: each release waits for the frame after its press",
         {RawInput::key(65, 38, kPress, 0), RawInput::character(97, 0), RawInput::key(66, 56, kPress, 0),
          RawInput::character(98, 0), RawInput::key(65, 38, kRelease, 0), RawInput::key(66, 56, kRelease, 0)},
         {"k65+ c97 k66+ c98", "k65- k66-"}},
        {"repeats stay with their press",
         {RawInput::key(259, 22, kPress, 0), RawInput::key(259, 22, kRepeat, 0), RawInput::key(259, 22, kRepeat, 0),
          RawInput::key(259, 22, kRelease, 0)},
         {"k259+ k259r k259r", "k259-"}},
        {"a chord: Alt held over the letter",
         {RawInput::key(342, 64, kPress, 4), RawInput::key(66, 56, kPress, 4), RawInput::character(98, 4),
          RawInput::key(66, 56, kRelease, 4), RawInput::key(342, 64, kRelease, 0)},
         {"k342+ k66+ c98", "k66- k342-"}},
        {"a press after a release of the same key",
         {RawInput::key(65, 38, kRelease, 0), RawInput::key(65, 38, kPress, 0)},
         {"k65-", "k65+"}},
        {"unknown keys are told apart by scancode",
         {RawInput::key(-1, 100, kPress, 0), RawInput::key(-1, 101, kRelease, 0), RawInput::key(-1, 100, kRelease, 0)},
         {"k-1+ k-1-", "k-1-"}},
        {"a click with the move that led to it: the press where it happened",
         {RawInput::cursor(10, 20), RawInput::cursor(30, 40), RawInput::button(0, kPress),
          RawInput::button(0, kRelease), RawInput::cursor(50, 60)},
         {"m10,20 m30,40 b0+", "b0-", "m50,60"}},
        {"a double click",
         {RawInput::button(0, kPress), RawInput::button(0, kRelease), RawInput::button(0, kPress),
          RawInput::button(0, kRelease)},
         {"b0+", "b0-", "b0+", "b0-"}},
        {"two buttons at once, and a drag",
         {RawInput::button(0, kPress), RawInput::button(1, kPress), RawInput::cursor(5, 5), RawInput::cursor(9, 9),
          RawInput::button(0, kRelease)},
         {"b0+ b1+", "m5,5 m9,9 b0-"}},
        {"wheel and characters never wait",
         {RawInput::scroll(0, 1), RawInput::scroll(0, 1), RawInput::character(120, 0), RawInput::character(121, 0)},
         {"s0,1 s0,1 c120 c121"}},
    };
    // For the double click each event changes button 0 again, so four events give four batches.
    // With unknown keys, code -1 is the same for all three events, yet the release with scancode
    // 101 joins the press with scancode 100, and only the release of 100 waits.
    for (const Case& c : cases) EXPECT_EQ(batches(c.events), c.expected) << c.what;
}

// The five events split into two batches: the move and the press of button 0, then its release
// with the presses of 7 and 9.
TEST(InputTrickle, PointerAndButtonsFollowTheBatches) {
    InputTrickle t;
    // Empty rather than (0, 0) until a batch has delivered a position.
    EXPECT_FALSE(t.cursor());
    t.push(RawInput::cursor(3, 4));
    t.push(RawInput::button(0, kPress));
    t.push(RawInput::button(0, kRelease));
    t.push(RawInput::button(7, kPress));
    t.push(RawInput::button(9, kPress));  // beyond the buttons we track: passed on, not kept
    (void)t.next_batch();
    ASSERT_TRUE(t.cursor());
    EXPECT_EQ((*t.cursor())[0], 3.0);
    // Button 0 still reads as down although its release is already queued: the state is that of
    // the batch just taken.
    EXPECT_TRUE(t.button_down(0));
    EXPECT_FALSE(t.empty());
    // The release of button 0 and the presses of 7 and 9. Button 9 is delivered like the others,
    // though its state is not kept.
    EXPECT_EQ(t.next_batch().size(), 3u);
    EXPECT_FALSE(t.button_down(0));
    EXPECT_TRUE(t.button_down(7));
    EXPECT_FALSE(t.button_down(9));
    EXPECT_TRUE(t.empty());
    // Taking a batch from an empty queue is allowed and gives nothing.
    EXPECT_TRUE(t.next_batch().empty());
}

// The window paces frames but never a key: it asks whether one waits.
TEST(InputTrickle, TellsWhetherAKeyOrCharacterWaits) {
    InputTrickle t;
    EXPECT_FALSE(t.has_keyboard());
    t.push(RawInput::cursor(1, 2));
    t.push(RawInput::scroll(0, 1));
    t.push(RawInput::button(0, 1));
    // Pointer moves, scrolls and buttons do not count, however many are queued.
    EXPECT_FALSE(t.has_keyboard());
    t.push(RawInput::character(97, 0));
    EXPECT_TRUE(t.has_keyboard());
    while (!t.empty()) (void)t.next_batch();
    // Action 0 is a release; it counts as a waiting key just as a press does.
    t.push(RawInput::key(65, 38, 0, 0));
    EXPECT_TRUE(t.has_keyboard());
    (void)t.next_batch();
    EXPECT_FALSE(t.has_keyboard());
}

}  // namespace
}  // namespace qv::window_detail

namespace qv::window_detail {
namespace {

// Keys may go to their target when read only while nothing queued ahead of
// them could move the keyboard: a button event, or a keyboard event that
// was not taken directly. `direct` marks the queued events taken already.
TEST(InputTrickle, KeysGoDirectlyOnlyWithNothingAheadThatMovesTheKeyboard) {
    // Each case is one read: events left in the queue, which of them were already taken directly,
    // the events just read, and the positions that may now go straight to their target.
    struct Case {
        const char* what;
        std::vector<RawInput> queued;  // before the read
        std::vector<int> direct;       // positions in `queued` taken already
        std::vector<RawInput> read;
        std::vector<std::size_t> expected;  // positions in the whole queue
    };
    // The positions expected below count from the front of the whole queue, so with two events
    // queued the first one read is at 2.
    const RawInput press = RawInput::key(65, 38, 1, 0), release = RawInput::key(65, 38, 0, 0);
    const RawInput ch = RawInput::character(97, 0);
    const std::vector<Case> cases = {
        {"an empty queue", {}, {}, {press, ch, release}, {0, 1, 2}},
        {"pointer moves and scrolls ahead", {RawInput::cursor(1, 2), RawInput::scroll(0, 1)}, {},
         {press, ch}, {2, 3}},
        {"a click ahead", {RawInput::button(0, 1), RawInput::button(0, 0)}, {}, {press, ch}, {}},
        {"a key ahead the hook left", {press, ch}, {}, {release}, {}},
        {"keys ahead the hook took", {press, ch}, {0, 1}, {release}, {2}},
        {"a click in the same read: the keys before it only", {}, {},
         {press, ch, RawInput::button(0, 1), release}, {0, 1}},
        {"nothing read", {press}, {0}, {}, {}},
    };
    for (const Case& c : cases) {
        InputTrickle t;
        for (const RawInput& e : c.queued) t.push(e);
        for (int i : c.direct) t.mark_direct(static_cast<std::size_t>(i));
        // Taken after the old events and before the new ones, so it marks where this read begins.
        const std::size_t before = t.size();
        for (const RawInput& e : c.read) t.push(e);
        // With press and character queued and both marked direct, the release read next is at
        // position 2 and may go. Unmarked, they would still wait for a frame, and a direct release
        // would overtake its own press. In the case with a click in the same read, the button at 2
        // stops the search, so the release at 3 is left out.
        EXPECT_EQ(t.direct_candidates(before), c.expected) << c.what;
    }
}

// A key its target took needs no frame at once: the window paces it like
// the pointer.
TEST(InputTrickle, AKeyTakenDirectlyNoLongerWaits) {
    // Marking is done one event at a time: has_keyboard stays true while any key or character is
    // still unmarked.
    InputTrickle t;
    t.push(RawInput::key(65, 38, 1, 0));
    t.push(RawInput::character(97, 0));
    t.mark_direct(0);
    EXPECT_TRUE(t.has_keyboard());
    t.mark_direct(1);
    EXPECT_FALSE(t.has_keyboard());
    // Marking does not remove the events; they still come out in a batch.
    EXPECT_FALSE(t.empty());
    const std::vector<RawInput> batch = t.next_batch();
    ASSERT_EQ(batch.size(), 2u);
    // The flag travels with each event, so whoever takes the batch can tell which keys have
    // already reached their target.
    EXPECT_TRUE(batch[0].direct && batch[1].direct);
}

}  // namespace
}  // namespace qv::window_detail
