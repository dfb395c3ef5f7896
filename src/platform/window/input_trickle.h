#pragma once
// The window's input in the order it happened, handed to the toolkit one
// frame's worth at a time. ImGui 1.86 keeps no input queue: it reads the
// state of keys and buttons once per frame, so a press and its release that
// arrive in one poll would never be seen. Each frame takes events up to the
// first one that would undo or blur what the frame already holds; the rest
// wait for the next frame.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace qv::window_detail {

// One GLFW input event (GLFW's numbers: action 0 release, 1 press, 2 repeat).
struct RawInput {
    enum class Kind : std::uint8_t { CursorPos, MouseButton, Scroll, Key, Char };
    Kind kind = Kind::CursorPos;
    double x = 0, y = 0;  // CursorPos: the position; Scroll: the offsets
    int code = 0;         // MouseButton: the button; Key: the key
    int scancode = 0;
    int action = 0;
    unsigned code_point = 0;  // Char
    int mods = 0;
    // Key and Char: its target took it when it was read; the frame still
    // hands it to the toolkit but not to the app again.
    bool direct = false;

    static RawInput cursor(double x, double y) { return {Kind::CursorPos, x, y}; }
    static RawInput button(int button, int action, int mods = 0) {
        return {Kind::MouseButton, 0, 0, button, 0, action, 0, mods};
    }
    static RawInput scroll(double dx, double dy) { return {Kind::Scroll, dx, dy}; }
    static RawInput key(int key, int scancode, int action, int mods) {
        return {Kind::Key, 0, 0, key, scancode, action, 0, mods};
    }
    static RawInput character(unsigned code_point, int mods) {
        return {Kind::Char, 0, 0, 0, 0, 0, code_point, mods};
    }
};

class InputTrickle {
public:
    static constexpr int kButtons = 8;

    void push(const RawInput& event) { queue_.push_back(event); }
    bool empty() const { return queue_.empty(); }
    std::size_t size() const { return queue_.size(); }
    // Nothing waits but keys and characters their target took already.
    bool only_direct() const {
        for (const RawInput& e : queue_) {
            if (!e.direct) return false;
        }
        return true;
    }
    // A key or a typed character waits that its target has not taken yet.
    bool has_keyboard() const {
        for (const RawInput& e : queue_)
            if ((e.kind == RawInput::Kind::Key || e.kind == RawInput::Kind::Char) && !e.direct) return true;
        return false;
    }

    // The positions of the keyboard events from `from` on that may go to
    // their target as soon as they are read: none while a button event or a
    // keyboard event not taken directly waits before `from` (either may move
    // the keyboard elsewhere in its frame), else those before the first
    // button event from `from` on. Pointer moves and scrolls move no focus.
    std::vector<std::size_t> direct_candidates(std::size_t from) const;
    const RawInput& at(std::size_t index) const { return queue_[index]; }
    void mark_direct(std::size_t index) { queue_[index].direct = true; }

    // The next frame's events, in order: everything up to, not including,
    // the first event that changes a button already changed in this batch,
    // releases a key pressed in it (or presses one released in it), or
    // moves the pointer after a button changed (a press is seen where it
    // happened). Updates the pointer and button state to the batch's end.
    std::vector<RawInput> next_batch();

    // The pointer position after the last batch, once one was reported.
    std::optional<std::array<double, 2>> cursor() const { return cursor_; }
    // Whether the button is down after the last batch.
    bool button_down(int button) const { return button >= 0 && button < kButtons && down_[static_cast<std::size_t>(button)]; }

private:
    std::deque<RawInput> queue_;
    std::optional<std::array<double, 2>> cursor_;
    std::array<bool, kButtons> down_{};
};

}  // namespace qv::window_detail
