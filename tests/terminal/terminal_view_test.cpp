#include "terminal/view/terminal_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/window/soft_raster.h"

namespace qv::term {
namespace {

// A headless ImGui context: no window, no renderer, the built-in font.
class HeadlessImGui : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1200, 800);
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        env.copy_text = [this](const std::string& t) { copied.push_back(t); };
        env.clipboard_text = [this] { return clipboard; };
        env.repaint = [this](std::chrono::milliseconds d) { repaints.push_back(d); };
    }
    void TearDown() override { ImGui::DestroyContext(); }

    // One frame with the view filling a pane of the given size.
    TerminalViewOutput frame(TerminalState& state, bool active, std::vector<InputEvent> events = {},
                             ImVec2 pane = ImVec2(812, 488)) {
        ImGui::NewFrame();
        if (side_panel) {
            // As the program's frame does: a field that holds the keyboard takes the frame's keys.
            if (keyboard_held_elsewhere()) events.clear();
            ImGui::SetNextWindowPos(ImVec2(900, 0));
            ImGui::SetNextWindowSize(ImVec2(300, 200));
            ImGui::Begin("side", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%s", field.c_str());
            field_entered = ImGui::InputText("##field", buffer, sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue);
            field = buffer;
            if (ImGui::Button("button")) ++button_clicks;
            ImGui::End();
        }
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(pane);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        TerminalViewOutput out = show_terminal(state, active, events, env);
        vertices = ImGui::GetWindowDrawList()->VtxBuffer.Size;
        if (after_terminal) after_terminal();
        ImGui::End();
        ImGui::Render();
        return out;
    }

    float cell_width() const { return ImGui::GetIO().Fonts->Fonts[0]->CalcTextSizeA(13, FLT_MAX, 0, "M").x; }

    // With a window beside the pane that holds a text field and a button.
    bool side_panel = false;
    std::string field;
    bool field_entered = false;
    int button_clicks = 0;
    const ImVec2 kField{940, 12};
    const ImVec2 kButton{930, 38};

    // A press and release of the primary button at p, one frame each.
    void click(TerminalState& state, ImVec2 p) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = p;
        frame(state, true);
        io.MouseDown[0] = true;
        frame(state, true);
        io.MouseDown[0] = false;
        frame(state, true);
    }
    // A key held for one frame, with the event the view receives for it.
    TerminalViewOutput press(TerminalState& state, int index, InputEvent event) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[index] = true;
        TerminalViewOutput out = frame(state, true, {std::move(event)});
        io.KeysDown[index] = false;
        return out;
    }

    // Drawn in the pane's window after the view.
    std::function<void()> after_terminal;

    TerminalViewEnv env;
    std::vector<std::string> copied;
    std::optional<std::string> clipboard;
    std::vector<std::chrono::milliseconds> repaints;
    int vertices = 0;
};

TEST_F(HeadlessImGui, GridFollowsThePaneAndRowsArePainted) {
    TerminalState state;
    feed_output(state, "\x1b[32mgreen\x1b[0m and \x1b[7mreverse\x1b[0m");
    const Grid expected = compute_grid(812, 488, cell_width(), 13);
    TerminalViewOutput out = frame(state, true);
    EXPECT_TRUE(out.resized);
    EXPECT_EQ(out.cols, expected.cols);
    EXPECT_EQ(out.rows, expected.rows);
    EXPECT_EQ(state.screen.cols(), expected.cols);
    EXPECT_GE(vertices, 4 * 15 + 4 + 4);  // text quads, the fill and the inverse run's box
    out = frame(state, true);
    EXPECT_FALSE(out.resized);

    out = frame(state, true, {}, ImVec2(100, 3 * 13 + 8));
    EXPECT_TRUE(out.resized);
    EXPECT_EQ(out.cols, 20);
    EXPECT_EQ(out.rows, 5);
}

// What the pane's window draws, triangle by triangle: each command's clip
// rectangle and texture, then the vertices its indices name, in order.
std::vector<float> drawn_by_pane() {
    std::vector<float> out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList& list = *data->CmdLists[l];
        if (list._OwnerName == nullptr || std::string(list._OwnerName) != "pane") continue;
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            out.insert(out.end(), {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w,
                                   static_cast<float>(reinterpret_cast<std::uintptr_t>(cmd.TextureId))});
            for (unsigned int i = 0; i < cmd.ElemCount; ++i) {
                const ImDrawVert& v = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i)])];
                out.insert(out.end(), {v.pos.x, v.pos.y, v.uv.x, v.uv.y, static_cast<float>(v.col & 0xffffff),
                                       static_cast<float>(v.col >> 24)});
            }
        }
    }
    return out;
}

// The whole display as the last frame's draw data draws it, on the CPU.
std::vector<std::uint32_t> raster_display() {
    const ImDrawData& data = *ImGui::GetDrawData();
    const ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    window_detail::SoftTexture atlas;
    atlas.pixels.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    atlas.width = w;
    atlas.height = h;
    window_detail::SoftTextures textures;
    textures.set(io.Fonts->TexID, std::move(atlas));
    const window_detail::ScreenRect all{0, 0, static_cast<int>(data.DisplaySize.x), static_cast<int>(data.DisplaySize.y)};
    std::vector<std::uint32_t> out(static_cast<std::size_t>(all.x1) * static_cast<std::size_t>(all.y1));
    EXPECT_TRUE(window_detail::soft_draw(data, all, 0x000000, textures, out.data()));
    return out;
}

// Output shown before the next frame: the rows painted in place are what
// that frame paints, more of them or fewer, with what the window draws after
// the view still in place; no pixel outside the area said changes.
TEST_F(HeadlessImGui, OutputPaintedInPlaceIsWhatTheNextFramePaints) {
    struct Case {
        const char* name;
        const char* output;
        int rows_at_most;   // of the area's height; 0 for any
        int cells_at_most;  // of its width; 0 for any
    };
    const Case cases[] = {
        // The glyph's cell and the cursor's next one, not the whole row.
        {"a key's echo", "l", 1, 2},
        {"text appended", "hello, world", 1, 0},
        {"the screen cleared", "\x1b[2J\x1b[H", 0, 0},
        {"colours and an underline", "\x1b[41m red \x1b[0m \x1b[4munder\x1b[0m", 1, 0},
        {"rows far apart", "\x1b[s\x1b[1;1HX\x1b[uy", 0, 0},
        {"lines scrolled", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n13\r\n14\r\n15\r\n16\r\n17\r\n18\r\n19\r\n20\r\n21\r\n22\r\n23\r\n24\r\n25\r\n26\r\n27\r\n28\r\n29\r\n30\r\n31\r\n32\r\n33\r\n34\r\n35\r\n36\r\n37\r\n38\r\n39\r\n40", 0, 0},
    };
    for (const bool after : {false, true}) {
        // In the view's command, then in a command of its own.
        after_terminal = after ? std::function<void()>([] {
            ImDrawList& list = *ImGui::GetWindowDrawList();
            list.AddRectFilled(ImVec2(700, 400), ImVec2(760, 460), IM_COL32(200, 30, 30, 255), 4.0f);
            list.PushClipRect(ImVec2(690, 390), ImVec2(800, 480), true);
            list.AddText(ImVec2(700, 470), IM_COL32_WHITE, "after the view");
            list.PopClipRect();
        }) : std::function<void()>();
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + (after ? ", with more drawn after the view" : "");
            TerminalState state;
            feed_output(state, "user@host:~$ ls\r\n\x1b[34mDocuments\x1b[0m  notes.txt\r\nuser@host:~$ ");
            for (int i = 0; i < 3; ++i) frame(state, true);
            EXPECT_FALSE(repaint_in_place(state)) << name << ": nothing new";
            const std::vector<float> before = drawn_by_pane();
            const std::vector<std::uint32_t> shown = raster_display();
            feed_output(state, c.output);
            const std::optional<InPlaceArea> area = repaint_in_place(state);
            ASSERT_TRUE(area.has_value()) << name;
            const std::vector<float> in_place = drawn_by_pane();
            EXPECT_NE(in_place, before) << name;

            const std::vector<std::uint32_t> now = raster_display();
            ASSERT_EQ(now.size(), shown.size());
            const int width = static_cast<int>(ImGui::GetIO().DisplaySize.x);
            int changed = 0, outside = 0;
            for (std::size_t i = 0; i < now.size(); ++i) {
                if (now[i] == shown[i]) continue;
                ++changed;
                const float x = static_cast<float>(static_cast<int>(i) % width) + 0.5f;
                const float y = static_cast<float>(static_cast<int>(i) / width) + 0.5f;
                if (x < area->min.x || x >= area->max.x || y < area->min.y || y >= area->max.y) ++outside;
            }
            EXPECT_GT(changed, 0) << name;
            EXPECT_EQ(outside, 0) << name << ": pixels changed outside " << area->min.x << "," << area->min.y << " - "
                                  << area->max.x << "," << area->max.y;
            if (c.rows_at_most > 0) {
                EXPECT_LE(area->max.y - area->min.y, 13.0f * static_cast<float>(c.rows_at_most) + 4.0f) << name;
            }
            if (c.cells_at_most > 0) {
                EXPECT_LE(area->max.x - area->min.x, cell_width() * static_cast<float>(c.cells_at_most) + 4.0f) << name;
            }

            frame(state, true);
            EXPECT_EQ(in_place, drawn_by_pane()) << name;
            EXPECT_FALSE(repaint_in_place(state)) << name << ": painted by the frame";
        }
    }
}

// Output that changes nothing shown (a title, say) is not painted in place.
TEST_F(HeadlessImGui, OutputThatShowsNothingIsNotPaintedInPlace) {
    TerminalState state;
    feed_output(state, "user@host:~$ ");
    for (int i = 0; i < 3; ++i) frame(state, true);
    const std::vector<float> before = drawn_by_pane();
    feed_output(state, "\x1b]0;a title\x07");
    EXPECT_FALSE(repaint_in_place(state));
    EXPECT_EQ(drawn_by_pane(), before);
    // Later output that does show is measured against what was painted.
    feed_output(state, "x");
    ASSERT_TRUE(repaint_in_place(state));
    const std::vector<float> in_place = drawn_by_pane();
    frame(state, true);
    EXPECT_EQ(in_place, drawn_by_pane());
    // A coloured blank changes a row's runs but draws nothing: an empty
    // area on the view, not one from an empty box.
    feed_output(state, "\x1b" "7\x1b[5;1H\x1b[31m \x1b[0m\x1b" "8");
    const std::optional<InPlaceArea> blank = repaint_in_place(state);
    ASSERT_TRUE(blank.has_value());
    EXPECT_TRUE(blank->empty());
    EXPECT_GE(blank->min.x, 0.0f);
    EXPECT_LE(blank->min.x, ImGui::GetIO().DisplaySize.x);
    EXPECT_GE(blank->min.y, 0.0f);
    EXPECT_LE(blank->min.y, ImGui::GetIO().DisplaySize.y);
    EXPECT_EQ(drawn_by_pane(), in_place);
}

TEST_F(HeadlessImGui, OutputIsNotPaintedInPlaceWhereTheLastFrameDidNotPaintIt) {
    TerminalState state, other;
    feed_output(state, "x");
    EXPECT_FALSE(repaint_in_place(state)) << "no frame yet";
    frame(state, true);
    feed_output(other, "y");
    EXPECT_FALSE(repaint_in_place(other)) << "a terminal the frame did not show";

    // A frame that did not show it.
    ImGui::NewFrame();
    ImGui::Render();
    feed_output(state, "z");
    EXPECT_FALSE(repaint_in_place(state)) << "shown two frames ago";

    // The find bar draws among the rows.
    frame(state, true, {InputEvent::key_press(Key::F, {.ctrl = true, .shift = true})});
    frame(state, true);
    ASSERT_TRUE(state.find.has_value());
    feed_output(state, "w");
    EXPECT_FALSE(repaint_in_place(state)) << "with the find bar";
}

TEST_F(HeadlessImGui, KeysReachTheShellOnlyWhenActive) {
    TerminalState state;
    frame(state, true);  // the pane's window takes the focus
    TerminalViewOutput out = frame(state, true,
                                   {InputEvent::typed("ls"), InputEvent::key_press(Key::Enter),
                                    InputEvent::key_press(Key::C, {.ctrl = true})});
    EXPECT_EQ(out.outgoing, "ls\r\x03");

    out = frame(state, false, {InputEvent::typed("ls")});
    EXPECT_EQ(out.outgoing, "");

    out = frame(state, true, {InputEvent::key_press(Key::F3), InputEvent::key_press(Key::Escape)});
    EXPECT_EQ(out.outgoing, "\x1bOR\x1b");  // no find bar: F3 is the shell's

    state.selection = Selection{{0, 0}, {0, 3}};
    out = frame(state, true, {InputEvent::key_press(Key::Enter)});
    EXPECT_EQ(out.outgoing, "\r");
    EXPECT_FALSE(state.selection);  // the keyboard click drops it

    feed_output(state, "\x1b[?1h");  // application cursor keys
    out = frame(state, true, {InputEvent::key_press(Key::ArrowUp)});
    EXPECT_EQ(out.outgoing, "\x1bOA");
}

TEST_F(HeadlessImGui, FontShortcutsAndPasteShortcut) {
    TerminalState state;
    frame(state, true);
    clipboard = "a\nb";
    feed_output(state, "\x1b[?2004h");
    TerminalViewOutput out = frame(state, true,
                                   {InputEvent::key_press(Key::Equals, {.ctrl = true}),
                                    InputEvent::key_press(Key::V, {.ctrl = true, .shift = true})});
    EXPECT_EQ(state.font_size, 14.0f);
    EXPECT_EQ(out.outgoing, "\x1b[200~a\rb\x1b[201~");
    frame(state, true, {InputEvent::key_press(Key::Num0, {.ctrl = true})});
    EXPECT_EQ(state.font_size, 13.0f);
}

TEST_F(HeadlessImGui, FindShortcutOpensTheBarAndTakesTheKeys) {
    TerminalState state;
    feed_output(state, "error one\r\nerror two\r\n");
    frame(state, true);
    TerminalViewOutput out = frame(state, true, {InputEvent::key_press(Key::F, {.ctrl = true, .shift = true})});
    EXPECT_EQ(out.outgoing, "");
    ASSERT_TRUE(state.find);
    state.find->query = "error";
    run_find_search(state, true, FindClock::now());
    EXPECT_EQ(state.find->hits.size(), 2u);
    out = frame(state, true, {InputEvent::key_press(Key::F3)});
    EXPECT_EQ(out.outgoing, "");  // F3 steps while the bar shows
    EXPECT_EQ(state.find->current, 0u);
}

TEST_F(HeadlessImGui, TheFindFieldTakesTheKeysAndEscapeClosesIt) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Escape] = 27;
    TerminalState state;
    frame(state, true);
    frame(state, true, {InputEvent::key_press(Key::F, {.ctrl = true, .shift = true})});
    ASSERT_TRUE(state.find);
    frame(state, true);  // the field takes the focus
    frame(state, true);
    EXPECT_FALSE(state.find->focus_request);
    io.AddInputCharactersUTF8("ab");
    TerminalViewOutput out = frame(state, true, {InputEvent::typed("ab")});
    EXPECT_EQ(out.outgoing, "");  // typed into the field, not the shell
    EXPECT_EQ(state.find->query, "ab");
    // Enter steps up and keeps the keys in the field.
    feed_output(state, "ab one\r\nab two\r\n");
    io.KeyMap[ImGuiKey_Enter] = 13;
    io.KeysDown[13] = true;
    out = frame(state, true, {InputEvent::key_press(Key::Enter)});
    io.KeysDown[13] = false;
    EXPECT_EQ(out.outgoing, "");
    ASSERT_EQ(state.find->hits.size(), 2u);
    EXPECT_EQ(state.find->current, 0u);  // from the newest hit one up
    frame(state, true);
    out = frame(state, true, {InputEvent::typed("q")});
    EXPECT_EQ(out.outgoing, "");

    io.KeysDown[27] = true;
    out = frame(state, true, {InputEvent::key_press(Key::Escape)});
    io.KeysDown[27] = false;
    EXPECT_EQ(out.outgoing, "");
    EXPECT_FALSE(state.find);
    out = frame(state, true, {InputEvent::typed("x")});
    EXPECT_EQ(out.outgoing, "x");  // the view has the keys again
    frame(state, true, {InputEvent::key_press(Key::F, {.super = true})});
    ASSERT_TRUE(state.find);
    EXPECT_EQ(state.find->query, "");  // reopened empty
}

TEST_F(HeadlessImGui, ClosedTabStillScrollsAndCopies) {
    TerminalState state;
    std::string text;
    for (int i = 0; i < 100; ++i) text += "row " + std::to_string(i) + "\r\n";
    feed_output(state, text);
    frame(state, false);
    ImGui::GetIO().MousePos = ImVec2(200, 200);
    frame(state, false);
    ImGui::GetIO().MouseWheel = 1.0f;
    frame(state, false);
    ImGui::GetIO().MouseWheel = 0.0f;
    EXPECT_EQ(state.scroll_offset, 3u);

    state.selection = Selection{{10, 0}, {10, 5}};
    ImGui::GetIO().MouseDown[1] = true;
    frame(state, false);
    ImGui::GetIO().MouseDown[1] = false;
    frame(state, false);
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0], "row 10");
    EXPECT_FALSE(state.selection);
}

TEST_F(HeadlessImGui, DragSelectsCopiesAndStaysOnItsLinesWhileOutputArrives) {
    TerminalState state;
    std::string text;
    for (int i = 0; i < 60; ++i) text += "row " + std::to_string(i) + "\r\n";
    feed_output(state, text);
    ImGuiIO& io = ImGui::GetIO();
    const float cw = cell_width();
    io.MousePos = ImVec2(400, 300);
    frame(state, true);
    frame(state, true);
    ImGui::GetIO().MouseWheel = 2.0f;  // six rows back
    frame(state, true);
    io.MouseWheel = 0.0f;
    ASSERT_EQ(state.scroll_offset, 6u);
    const std::uint64_t first = first_visible_row(state);

    // Press on row 1, column 0; drag to row 2, column 5.
    io.MousePos = ImVec2(6 + 0.5f * cw, 4 + 1.5f * 13);
    io.MouseDown[0] = true;
    frame(state, true);
    io.MousePos = ImVec2(6 + 5.5f * cw, 4 + 2.5f * 13);
    frame(state, true);
    frame(state, true);
    ASSERT_TRUE(state.selecting);
    ASSERT_TRUE(state.selection);
    EXPECT_EQ(state.selection->anchor, (CellPos{first + 1, 0}));
    EXPECT_EQ(state.selection->head, (CellPos{first + 2, 5}));

    feed_output(state, "new 1\r\nnew 2\r\n");  // output during the drag
    EXPECT_EQ(state.scroll_offset, 8u);
    EXPECT_EQ(first_visible_row(state), first);
    io.MouseDown[0] = false;
    frame(state, true);
    EXPECT_FALSE(state.selecting);
    ASSERT_EQ(copied.size(), 1u);
    const std::string expected = state.screen.line(first + 1).text(0, 100) + "\r\n" + state.screen.line(first + 2).text(0, 6);
    EXPECT_EQ(copied[0], expected);
    EXPECT_TRUE(state.selection);

    feed_output(state, "later\r\n");  // output outside a drag
    EXPECT_FALSE(state.selection);
    EXPECT_EQ(state.scroll_offset, 0u);
}

// The view holds the keyboard while its pane is active: Tab and Escape reach
// the shell and leave it there, a click elsewhere works and gives the
// keyboard back, and a field that takes the keyboard keeps it, also for the
// Enter with which it lets go.
TEST_F(HeadlessImGui, TheViewHoldsTheKeyboardUntilAFieldTakesIt) {
    ImGuiIO& io = ImGui::GetIO();
    constexpr int kTab = 9, kEnter = 13, kEscape = 27;
    io.KeyMap[ImGuiKey_Tab] = kTab;
    io.KeyMap[ImGuiKey_Enter] = kEnter;
    io.KeyMap[ImGuiKey_Escape] = kEscape;
    side_panel = true;
    TerminalState state;

    // A click on the side window (not on a widget): the view asks again.
    click(state, ImVec2(1100, 150));
    frame(state, true);
    io.AddInputCharactersUTF8("cd /va");
    TerminalViewOutput out = frame(state, true, {InputEvent::typed("cd /va")});
    EXPECT_EQ(out.outgoing, "cd /va");
    out = press(state, kTab, InputEvent::key_press(Key::Tab));
    EXPECT_EQ(out.outgoing, "\t");
    io.AddInputCharactersUTF8("lib");
    out = frame(state, true, {InputEvent::typed("lib")});
    EXPECT_EQ(out.outgoing, "lib") << "Tab moved the keyboard to the field";
    EXPECT_EQ(field, "");
    out = press(state, kEscape, InputEvent::key_press(Key::Escape));
    EXPECT_EQ(out.outgoing, "\x1b");
    out = frame(state, true, {InputEvent::typed("x")});
    EXPECT_EQ(out.outgoing, "x") << "Escape dropped the keyboard";

    // A button elsewhere still takes its click; the keys come back after it.
    click(state, kButton);
    EXPECT_EQ(button_clicks, 1);
    frame(state, true);
    out = frame(state, true, {InputEvent::typed("y")});
    EXPECT_EQ(out.outgoing, "y");
    for (int i = 0; i < 3; ++i) {
        out = press(state, kTab, InputEvent::key_press(Key::Tab));
        EXPECT_EQ(out.outgoing, "\t");
        io.AddInputCharactersUTF8("v");
        out = frame(state, true, {InputEvent::typed("v")});
        EXPECT_EQ(out.outgoing, "v") << "Tab " << i << " moved the keyboard on";
    }
    EXPECT_EQ(field, "");

    // A field that takes the keyboard keeps it: its keys and its Enter stay there.
    click(state, kField);
    io.AddInputCharactersUTF8("web");
    out = frame(state, true, {InputEvent::typed("web")});
    EXPECT_EQ(out.outgoing, "");
    EXPECT_EQ(field, "web");
    out = press(state, kEnter, InputEvent::key_press(Key::Enter));
    EXPECT_TRUE(field_entered);
    EXPECT_EQ(out.outgoing, "") << "the Enter that left the field reached the shell";
    out = frame(state, true, {InputEvent::typed("z")});
    EXPECT_EQ(out.outgoing, "z");

    // Escape that leaves a field stays there too.
    click(state, kField);
    out = press(state, kEscape, InputEvent::key_press(Key::Escape));
    EXPECT_EQ(out.outgoing, "");
    out = frame(state, true, {InputEvent::typed("w")});
    EXPECT_EQ(out.outgoing, "w");

    // An inactive pane lets go, and the field is free to be typed into.
    frame(state, false);
    EXPECT_FALSE(ImGui::IsAnyItemActive());
}

TEST_F(HeadlessImGui, CopyChordCopiesTheSelectionAndSendsNothing) {
    TerminalState state;
    feed_output(state, "hello there");
    frame(state, true);
    const KeyMods copy = kAltIsMeta ? KeyMods{.ctrl = true, .shift = true} : KeyMods{.super = true};
    TerminalViewOutput out = frame(state, true, {InputEvent::key_press(Key::C, copy)});
    EXPECT_EQ(out.outgoing, "");
    EXPECT_TRUE(copied.empty()) << "nothing selected, nothing copied";
    state.selection = Selection{{0, 0}, {0, 4}};
    out = frame(state, true, {InputEvent::key_press(Key::C, copy)});
    EXPECT_EQ(out.outgoing, "");
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0], "hello");
    out = frame(state, true, {InputEvent::key_press(Key::C, {.ctrl = true})});
    EXPECT_EQ(out.outgoing, "\x03");
}

}  // namespace
}  // namespace qv::term
