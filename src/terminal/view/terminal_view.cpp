#include "terminal/view/terminal_view.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "core/text.h"
#include "terminal/pointer.h"

namespace qv::term {

namespace {

// The ids through which terminal views hold the toolkit's keyboard (and the
// pointer, and the find field), with the frame that last used each.
struct TerminalId {
    const ImGuiContext* context;
    ImGuiID id;
    int frame;
};
std::vector<TerminalId> g_terminal_ids;

void note_terminal_id(ImGuiID id) {
    const ImGuiContext* context = ImGui::GetCurrentContext();
    const int frame = ImGui::GetFrameCount();
    std::erase_if(g_terminal_ids, [&](const TerminalId& t) {
        return t.context != context || (t.frame != frame && t.frame != frame - 1) || t.id == id;
    });
    g_terminal_ids.push_back({context, id, frame});
}

bool is_terminal_id(ImGuiID id) {
    const ImGuiContext* context = ImGui::GetCurrentContext();
    const int frame = ImGui::GetFrameCount();
    return std::any_of(g_terminal_ids.begin(), g_terminal_ids.end(), [&](const TerminalId& t) {
        return t.context == context && t.id == id && (t.frame == frame || t.frame == frame - 1);
    });
}

// The view holds the keyboard through an id of its own, apart from its
// button's, which the pointer takes and lets go. While it holds it, other
// widgets stay hoverable (a click on one takes the keyboard over), and the
// lock keeps Tab, the arrows and Escape from moving or dropping it.
void hold_keyboard(ImGuiID id) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.ActiveId != id) ImGui::SetActiveID(id, ImGui::GetCurrentWindow());
    ImGui::KeepAliveID(id);
    g.ActiveIdAllowOverlap = true;
    g.ActiveIdUsingNavDirMask = ~0u;
    g.ActiveIdUsingNavInputMask = ~0u;
    g.ActiveIdUsingKeyInputMask = ~ImU64(0);
}

ImU32 to_imgui(Rgb c) { return IM_COL32(c.r, c.g, c.b, 255); }

// A word at a time: a row's blank tail is one long run of spaces, and a
// character at a time was a tenth of the window's frame.
bool only_spaces(const std::string& text) {
    constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (word != kSpaces) return false;
    }
    for (; i < text.size(); ++i) {
        if (text[i] != ' ') return false;
    }
    return true;
}

// Where a terminal's rows and indicator go, as the frame laid them out.
struct RowsPlace {
    ImVec2 text_min, view_min, view_max;
    float cell_w = 1, cell_h = 1;
    ImFont* font = nullptr;
    ImFont* small = nullptr;  // the indicator's
    float size = 1;
    bool has_focus = false;
};

// Where a row's (or the indicator's) vertices and indices start in its list.
struct RowStart {
    int vtx = 0, idx = 0;
};

void paint_row(ImDrawList& draw, const std::vector<CellRun>& runs, std::size_t i, const RowsPlace& at) {
    const float y = at.text_min.y + static_cast<float>(i) * at.cell_h;
    if (y > at.view_max.y) return;
    for (const CellRun& run : runs) {
        const float x0 = at.text_min.x + run.col * at.cell_w;
        const float x1 = x0 + run.cells * at.cell_w;
        if (run.bg != kDefaultBackground) draw.AddRectFilled(ImVec2(x0, y), ImVec2(x1, y + at.cell_h), to_imgui(run.bg));
        if (!only_spaces(run.text))
            draw.AddText(at.font, at.size, ImVec2(x0, y), to_imgui(run.fg), run.text.data(),
                         run.text.data() + run.text.size());
        if (run.underline)
            draw.AddLine(ImVec2(x0, y + at.cell_h - 1.0f), ImVec2(x1, y + at.cell_h - 1.0f), to_imgui(run.fg), 1.0f);
    }
}

void paint_indicator(ImDrawList& draw, const RowsPlace& at, const std::string& indicator, bool find_shown) {
    if (indicator.empty()) return;
    const float width = at.small->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, indicator.c_str()).x;
    const float top = at.view_min.y + (find_shown ? 44.0f : 6.0f);
    draw.AddText(at.small, 11.0f, ImVec2(at.view_max.x - 8.0f - width, top), to_imgui(kIndicatorText),
                 indicator.c_str());
}

// Rows [first, last] of `frame`, where last == rows means the indicator; the
// start of each goes to `starts` (from `first` on) when given.
void paint_rows(ImDrawList& draw, const FrameRows& frame, std::size_t first, std::size_t last, const RowsPlace& at,
                const std::string& indicator, bool find_shown, std::vector<RowStart>* starts) {
    const std::size_t rows = frame.rows.size();
    for (std::size_t i = first; i <= last && i <= rows; ++i) {
        if (starts) (*starts)[i] = {draw.VtxBuffer.Size, draw.IdxBuffer.Size};
        if (i < rows) {
            paint_row(draw, frame.rows[i], i, at);
        } else {
            paint_indicator(draw, at, indicator, find_shown);
        }
    }
}

// What the last frame painted of each terminal, for repaint_in_place.
struct Painted {
    const TerminalState* state = nullptr;
    ImDrawList* list = nullptr;
    int frame = 0;  // ImGui::GetFrameCount() then
    std::uint64_t output_fed = 0;
    RowsPlace at;
    ImVec4 clip;
    ImTextureID texture = nullptr;
    int command = 0;  // the command the rows went into
    int vtx_begin = 0, vtx_end = 0, idx_begin = 0, idx_end = 0;
    // The rows and indicator as painted, and where each starts (the
    // indicator's after the rows').
    FrameRows rows;
    std::string indicator;
    std::vector<RowStart> starts;
};
// Kept while their terminals are shown, so their rows keep their room; the
// toolkit draws on the main thread only.
std::vector<Painted> g_painted;

// Keeps what the frame painted of `state` for repaint_in_place, unless its
// rows cannot be painted in place. `rows` and `starts` are swapped in: the
// caller's keep the storage of what they replace.
void note_painted(const TerminalState& state, ImDrawList& draw, const RowsPlace& at, int vertices, int indices,
                  int commands, FrameRows& rows, const std::string& indicator, std::vector<RowStart>& starts) {
    const int frame = ImGui::GetFrameCount();
    // Terminals not shown in this frame or the last are gone from view.
    std::erase_if(g_painted, [&](const Painted& p) { return p.frame != frame && p.frame != frame - 1; });
    auto it = std::find_if(g_painted.begin(), g_painted.end(), [&](const Painted& p) { return p.state == &state; });
    // A find bar draws among the rows; rows that needed a new command
    // (64 K vertices) are not where one range can say.
    if (state.find || draw.CmdBuffer.Size != commands) {
        if (it != g_painted.end()) g_painted.erase(it);
        return;
    }
    if (it == g_painted.end()) it = g_painted.emplace(g_painted.end());
    Painted& p = *it;
    p.state = &state;
    p.list = &draw;
    p.frame = frame;
    p.output_fed = state.output_fed;
    p.at = at;
    p.clip = draw._CmdHeader.ClipRect;
    p.texture = draw._CmdHeader.TextureId;
    p.command = draw.CmdBuffer.Size - 1;
    p.vtx_begin = vertices;
    p.vtx_end = draw.VtxBuffer.Size;
    p.idx_begin = indices;
    p.idx_end = draw.IdxBuffer.Size;
    std::swap(p.rows, rows);
    p.indicator = indicator;
    std::swap(p.starts, starts);
}

bool same_vertex(const ImDrawVert& a, const ImDrawVert& b) {
    return a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.uv.x == b.uv.x && a.uv.y == b.uv.y && a.col == b.col;
}

// Triangles as a command's indices name them, `base` the vertex its indices
// count from.
struct Triangles {
    const ImDrawVert* base;
    const ImDrawIdx* indices;
    int count;
    bool same(int t, const Triangles& other, int u) const {
        for (int k = 0; k < 3; ++k) {
            if (!same_vertex(base[indices[3 * t + k]], other.base[other.indices[3 * u + k]])) return false;
        }
        return true;
    }
    void grow(ImVec4& box, int from, int to) const {
        for (int i = 3 * from; i < 3 * to; ++i) {
            const ImVec2 p = base[indices[i]].pos;
            box.x = std::min(box.x, p.x);
            box.y = std::min(box.y, p.y);
            box.z = std::max(box.z, p.x);
            box.w = std::max(box.w, p.y);
        }
    }
};

// The box of what differs between the triangles taken out and those put in.
// The same triangles at the start or the end of both draw the same pixels
// in the same order, so only those between them can change a pixel: a key's
// echo changes its cell and the cursor's, not its whole row.
ImVec4 changed_box(const Triangles& out, const Triangles& in) {
    int prefix = 0;
    while (prefix < out.count && prefix < in.count && out.same(prefix, in, prefix)) ++prefix;
    int suffix = 0;
    while (suffix < out.count - prefix && suffix < in.count - prefix &&
           out.same(out.count - 1 - suffix, in, in.count - 1 - suffix)) {
        ++suffix;
    }
    ImVec4 box(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    out.grow(box, prefix, out.count - suffix);
    in.grow(box, prefix, in.count - suffix);
    return box;
}

// Replaces the vertices [v0, v1) and indices [i0, i1) of `list`, all within
// command `c`, with `fresh`'s, moving everything after them.
bool splice(ImDrawList& list, int c, int v0, int v1, int i0, int i1, const ImDrawList& fresh) {
    if (c < 0 || c >= list.CmdBuffer.Size || v1 > list.VtxBuffer.Size || i1 > list.IdxBuffer.Size) return false;
    if (fresh.CmdBuffer.Size > 1 || (fresh.CmdBuffer.Size == 1 && fresh.CmdBuffer[0].VtxOffset != 0)) return false;
    ImDrawCmd& cmd = list.CmdBuffer[c];
    if (i0 < static_cast<int>(cmd.IdxOffset) || i1 > static_cast<int>(cmd.IdxOffset + cmd.ElemCount)) return false;
    const auto base = static_cast<int>(cmd.VtxOffset);
    const int nv = fresh.VtxBuffer.Size, ni = fresh.IdxBuffer.Size;
    const int dv = nv - (v1 - v0), di = ni - (i1 - i0);
    // The vertices the command's indices reach must stay within 16 bits.
    int segment_end = list.VtxBuffer.Size;
    for (int k = c + 1; k < list.CmdBuffer.Size; ++k) {
        if (static_cast<int>(list.CmdBuffer[k].VtxOffset) != base) {
            segment_end = static_cast<int>(list.CmdBuffer[k].VtxOffset);
            break;
        }
    }
    if (sizeof(ImDrawIdx) == 2 && segment_end + dv - base > 0xffff) return false;

    const int old_vertices = list.VtxBuffer.Size, old_indices = list.IdxBuffer.Size;
    if (dv > 0) list.VtxBuffer.resize(old_vertices + dv);
    std::memmove(list.VtxBuffer.Data + v1 + dv, list.VtxBuffer.Data + v1,
                 static_cast<std::size_t>(old_vertices - v1) * sizeof(ImDrawVert));
    if (dv < 0) list.VtxBuffer.resize(old_vertices + dv);
    std::memcpy(list.VtxBuffer.Data + v0, fresh.VtxBuffer.Data, static_cast<std::size_t>(nv) * sizeof(ImDrawVert));

    if (di > 0) list.IdxBuffer.resize(old_indices + di);
    std::memmove(list.IdxBuffer.Data + i1 + di, list.IdxBuffer.Data + i1,
                 static_cast<std::size_t>(old_indices - i1) * sizeof(ImDrawIdx));
    if (di < 0) list.IdxBuffer.resize(old_indices + di);
    for (int i = 0; i < ni; ++i)
        list.IdxBuffer.Data[i0 + i] = static_cast<ImDrawIdx>(fresh.IdxBuffer.Data[i] + (v0 - base));

    // What follows: indices past the replaced vertices in the same segment
    // move with them, and so do later segments and commands.
    cmd.ElemCount = static_cast<unsigned int>(static_cast<int>(cmd.ElemCount) + di);
    const int shifted_from = v1 - base;
    for (int k = c; k < list.CmdBuffer.Size; ++k) {
        ImDrawCmd& later = list.CmdBuffer[k];
        if (k > c) {
            later.IdxOffset = static_cast<unsigned int>(static_cast<int>(later.IdxOffset) + di);
            if (static_cast<int>(later.VtxOffset) != base) {
                later.VtxOffset = static_cast<unsigned int>(static_cast<int>(later.VtxOffset) + dv);
                continue;
            }
        }
        if (dv == 0) continue;  // the indices still name the same vertices
        const int from = k == c ? i0 + ni : static_cast<int>(later.IdxOffset);
        const int to = static_cast<int>(later.IdxOffset + later.ElemCount);
        for (int i = from; i < to; ++i) {
            if (list.IdxBuffer.Data[i] >= shifted_from)
                list.IdxBuffer.Data[i] = static_cast<ImDrawIdx>(list.IdxBuffer.Data[i] + dv);
        }
    }
    if (static_cast<int>(list._CmdHeader.VtxOffset) == base) list._VtxCurrentIdx = static_cast<unsigned int>(static_cast<int>(list._VtxCurrentIdx) + dv);
    list._VtxWritePtr = list.VtxBuffer.Data + list.VtxBuffer.Size;
    list._IdxWritePtr = list.IdxBuffer.Data + list.IdxBuffer.Size;
    return true;
}

bool take_key(std::vector<InputEvent>& events, const std::function<bool(const InputEvent&)>& match) {
    bool found = false;
    std::erase_if(events, [&](const InputEvent& e) {
        if (e.kind != InputEvent::Kind::Key || !e.pressed || !match(e)) return false;
        found = true;
        return true;
    });
    return found;
}

struct FindBarResult {
    bool query_changed = false;
    std::optional<FindDirection> step;
    bool close = false;
    bool field_focused = false;
    ImGuiID field_id = 0;
};

FindBarResult show_find_bar(FindState& find, ImVec2 top_right, ImGuiID id) {
    FindBarResult result;
    ImGui::SetNextWindowPos(top_right, ImGuiCond_Always, ImVec2(1.0f, 0.0f));
    char name[40];
    std::snprintf(name, sizeof name, "##find_bar_%08x", id);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing;
    if (ImGui::Begin(name, nullptr, flags)) {
        // find_bar_row
        char buffer[512];
        const std::size_t n = std::min(find.query.size(), sizeof buffer - 1);
        std::memcpy(buffer, find.query.data(), n);
        buffer[n] = 0;
        if (find.focus_request) {
            ImGui::SetKeyboardFocusHere();
            find.focus_request = false;
        }
        ImGui::SetNextItemWidth(180.0f);
        const bool enter = ImGui::InputTextWithHint("##find_field", tr("Find", "Cari").data(), buffer, sizeof buffer,
                                                    ImGuiInputTextFlags_EnterReturnsTrue);
        if (find.query != buffer) {
            find.query = buffer;
            result.query_changed = true;
        }
        if (enter) {
            result.step = ImGui::GetIO().KeyShift ? FindDirection::Down : FindDirection::Up;
            ImGui::SetKeyboardFocusHere(-1);
        } else if (ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
            result.close = true;
        }
        result.field_focused = ImGui::IsItemActive() || enter;
        result.field_id = ImGui::GetItemID();
        ImGui::SameLine();
        ImGui::TextColored(ImVec4(0x8C / 255.0f, 0x8C / 255.0f, 0x8C / 255.0f, 1.0f), "%s",
                           find_counter_text(find).c_str());
        ImGui::SameLine();
        if (ImGui::Button(tr("Up", "Atas").data())) result.step = FindDirection::Up;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Enter / F3");
        ImGui::SameLine();
        if (ImGui::Button(tr("Down", "Bawah").data())) result.step = FindDirection::Down;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Shift+Enter / Shift+F3");
        ImGui::SameLine();
        if (ImGui::Checkbox("Aa", &find.match_case)) result.query_changed = true;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Match case", "Cocokkan huruf besar/kecil").data());
        ImGui::SameLine();
        if (ImGui::Button(tr("Close", "Tutup").data())) result.close = true;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Esc");
    }
    ImGui::End();
    return result;
}

}  // namespace

bool keyboard_held_elsewhere() {
    const ImGuiID id = ImGui::GetActiveID();
    return id != 0 && !is_terminal_id(id);
}

std::vector<float> terminal_font_sizes() {
    std::vector<float> sizes;
    for (float s = kMinFontSize; s <= kMaxFontSize; s += 1.0f) sizes.push_back(s);
    return sizes;
}

TerminalViewOutput show_terminal(TerminalState& state, bool active, std::vector<InputEvent>& events,
                                 const TerminalViewEnv& env) {
    ImGuiIO& io = ImGui::GetIO();
    auto repaint = [&](std::chrono::milliseconds delay) {
        if (env.repaint) env.repaint(delay);
    };
    auto copy = [&](const std::string& text) {
        if (env.copy_text) env.copy_text(text); else ImGui::SetClipboardText(text.c_str());
    };
    auto clipboard = [&]() -> std::optional<std::string> {
        if (env.clipboard_text) return env.clipboard_text();
        const char* text = ImGui::GetClipboardText();
        return text ? std::optional<std::string>(text) : std::nullopt;
    };

    // 1. Cell size and grid.
    ImFont* font = env.font_for ? env.font_for(state.font_size) : nullptr;
    if (!font) font = ImGui::GetFont();
    const float size = state.font_size;
    const float cell_w = std::max(font->CalcTextSizeA(size, FLT_MAX, 0.0f, "M").x, 1.0f);
    const float cell_h = std::max(size, 1.0f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 view_min = ImGui::GetCursorScreenPos();
    ImVec2 avail = ImGui::GetContentRegionAvail();
    ImVec2 view_max(view_min.x + std::max(avail.x, 1.0f), view_min.y + std::max(avail.y, 1.0f));
    const ImVec2 clip_min = draw->GetClipRectMin();
    const ImVec2 clip_max = draw->GetClipRectMax();
    view_min = ImVec2(std::max(view_min.x, clip_min.x), std::max(view_min.y, clip_min.y));
    view_max = ImVec2(std::max(std::min(view_max.x, clip_max.x), view_min.x + 1.0f),
                      std::max(std::min(view_max.y, clip_max.y), view_min.y + 1.0f));
    const ImVec2 text_min(view_min.x + 6.0f, view_min.y + 4.0f);
    const ImVec2 text_max(view_max.x - 6.0f, view_max.y - 4.0f);
    TerminalViewOutput out;
    out.resized = apply_grid(state, compute_grid(view_max.x - view_min.x, view_max.y - view_min.y, cell_w, cell_h));

    // 2. The interactive region and the fill.
    ImGui::SetCursorScreenPos(view_min);
    ImGui::InvisibleButton("##terminal_view", ImVec2(view_max.x - view_min.x, view_max.y - view_min.y),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const ImGuiID view_id = ImGui::GetID("##terminal_view");
    const bool hovered = ImGui::IsItemHovered();
    const bool item_active = ImGui::IsItemActive();
    const bool deactivated = ImGui::IsItemDeactivated();
    const bool right_click = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    draw->PushClipRect(view_min, view_max, true);
    draw->AddRectFilled(view_min, view_max, to_imgui(kDefaultBackground));
    out.opaque_x0 = view_min.x;
    out.opaque_y0 = view_min.y;
    out.opaque_x1 = view_max.x;
    out.opaque_y1 = view_max.y;

    // 3. Pointer: auto-scroll, press, drag, release, click.
    PointerFrame pointer;
    pointer.position_known = ImGui::IsMousePosValid();
    pointer.x = io.MousePos.x - text_min.x;
    pointer.y = io.MousePos.y - text_min.y;
    pointer.press_x = io.MouseClickedPos[0].x - text_min.x;
    pointer.press_y = io.MouseClickedPos[0].y - text_min.y;
    pointer.primary_down = io.MouseDown[0];
    pointer.dragging = item_active && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    pointer.press_ended = deactivated;
    pointer.primary_released = io.MouseReleased[0];
    pointer.hovered = hovered;
    pointer.wheel = io.MouseWheel;
    pointer.secondary_click = right_click;
    pointer.shift = io.KeyShift;
    pointer.font_modifier = io.KeyCtrl || io.KeySuper;
    pointer.now = ImGui::GetTime();
    pointer.cell_width = cell_w;
    pointer.cell_height = cell_h;
    pointer.text_height = text_max.y - text_min.y;
    auto apply = [&](PointerResult result) {
        if (result.copy) copy(*result.copy);
        if (result.repaint) repaint(*result.repaint);
        out.outgoing += result.outgoing;
    };
    apply(apply_primary_pointer(state, pointer));

    // 4. and 5. The find bar. A widget that holds the keyboard as the view
    // starts (the find field from the last frame, or a field elsewhere)
    // keeps it in this frame.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiID focus_id = ImHashStr("##terminal_focus", 0, ImGui::GetCurrentWindow()->IDStack.back());
    note_terminal_id(view_id);
    note_terminal_id(focus_id);
    const bool held_elsewhere_before = g.ActiveId != 0 && g.ActiveId != focus_id && g.ActiveId != view_id;
    bool find_field_focused = false;
    if (active) {
        if (take_key(events, [](const InputEvent& e) { return is_find_shortcut(e.key, e.mods); })) {
            if (!state.find) state.find.emplace();
            state.find->focus_request = true;
        }
        if (state.find) {
            FindBarResult bar = show_find_bar(*state.find, ImVec2(view_max.x - 8.0f, view_min.y + 6.0f), view_id);
            find_field_focused = bar.field_focused;
            if (bar.field_id != 0) note_terminal_id(bar.field_id);
            if (take_key(events, [](const InputEvent& e) {
                    return e.key == Key::F3 && e.mods.shift && !e.mods.ctrl && !e.mods.super;
                })) {
                bar.step = FindDirection::Down;
            } else if (take_key(events, [](const InputEvent& e) {
                           return e.key == Key::F3 && !e.mods.ctrl && !e.mods.super;
                       })) {
                bar.step = FindDirection::Up;
            }
            if (bar.close) {
                state.find.reset();
            } else {
                const auto now = FindClock::now();
                switch (decide_search(*state.find, bar.query_changed, bar.step.has_value(), now)) {
                case SearchDecision::Now: run_find_search(state, bar.query_changed, now); break;
                case SearchDecision::Later: repaint(kFindThrottle); break;
                case SearchDecision::None: break;
                }
                if (bar.step) step_find_hit(state, *bar.step);
            }
        }
    }

    // 6. Keyboard focus: asked for while the pane is active and no other
    // widget holds the keyboard. A press anywhere but on the view lets go
    // for that frame, so the toolkit can focus, move or close what was
    // pressed; the view asks again in the next frame unless the press gave
    // the keyboard to a widget.
    bool pressed_elsewhere = false;
    for (int b = 0; b < IM_ARRAYSIZE(io.MouseClicked); ++b) pressed_elsewhere |= io.MouseClicked[b] && !hovered;
    const bool wants = active && !find_field_focused && !held_elsewhere_before && !pressed_elsewhere;
    if (wants && (g.ActiveId == 0 || g.ActiveId == focus_id)) {
        hold_keyboard(focus_id);
    } else if (!wants && g.ActiveId == focus_id) {
        ImGui::ClearActiveID();
    }
    const bool has_focus = wants && (g.ActiveId == focus_id || g.ActiveId == view_id);

    // 7. and 8. Wheel, then the secondary click: copy the selection, or paste.
    apply(apply_wheel_and_secondary(state, pointer, has_focus, clipboard));

    // 9. Font shortcuts and input.
    if (has_focus) {
        auto font_key = [&](Key k) {
            return take_key(events, [k](const InputEvent& e) { return e.key == k && is_font_modifier(e.mods); });
        };
        // Both are taken out of the events, whichever came.
        const bool plus_key = font_key(Key::Plus);
        const bool equals_key = font_key(Key::Equals);
        const bool plus = plus_key || equals_key;
        const bool minus = font_key(Key::Minus);
        const bool zero = font_key(Key::Num0);
        if (apply_font_shortcuts(state, plus, minus, zero)) repaint(std::chrono::milliseconds(0));
        if (take_key(events, [](const InputEvent& e) { return is_copy_shortcut(e.key, e.mods); })) {
            if (state.selection && !state.selection->empty()) {
                if (auto text = selection_text(state)) copy(*text);
            }
        }
        for (InputEvent& e : events) {
            if (e.kind == InputEvent::Kind::Key && e.pressed && is_paste_shortcut(e.key, e.mods)) {
                e = InputEvent::paste(clipboard().value_or(std::string()));
            } else if (e.kind == InputEvent::Kind::Key && e.pressed && !e.mods.ctrl && !e.mods.alt &&
                       (e.key == Key::Enter || e.key == Key::Space)) {
                state.selection.reset();  // the keyboard click of the view
            }
        }
        out.outgoing += events_to_bytes(events, state.screen.bracketed_paste(), state.screen.application_cursor_keys());
    }

    // 10. Paint the rows and the indicator.
    // Kept from frame to frame (and pane to pane): the runs keep their room.
    thread_local FrameRows frame;
    thread_local std::vector<RowStart> starts;
    build_frame(state, has_focus, frame);
    ImFont* small = env.font_for ? env.font_for(11.0f) : nullptr;
    const RowsPlace at{text_min, view_min, view_max, cell_w, cell_h, font, small ? small : font, size, has_focus};
    const int vertices = draw->VtxBuffer.Size, indices = draw->IdxBuffer.Size, commands = draw->CmdBuffer.Size;
    const std::string indicator = scroll_indicator_text(state);
    starts.resize(frame.rows.size() + 1);
    paint_rows(*draw, frame, 0, frame.rows.size(), at, indicator, state.find.has_value(), &starts);
    note_painted(state, *draw, at, vertices, indices, commands, frame, indicator, starts);
    draw->PopClipRect();

    out.keyboard = has_focus;
    out.cols = state.grid.cols;
    out.rows = state.grid.rows;
    return out;
}

std::optional<InPlaceArea> repaint_in_place(TerminalState& state) {
    ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr || !data->Valid) return std::nullopt;
    auto it = std::find_if(g_painted.begin(), g_painted.end(), [&](const Painted& p) {
        return p.state == &state && p.frame == ImGui::GetFrameCount();
    });
    if (it == g_painted.end() || it->output_fed == state.output_fed || state.find) return std::nullopt;
    Painted& p = *it;
    // The list must be one of the frame's, as the frame left it.
    if (std::find(data->CmdLists, data->CmdLists + data->CmdListsCount, p.list) == data->CmdLists + data->CmdListsCount)
        return std::nullopt;

    thread_local FrameRows frame;
    build_frame(state, p.at.has_focus, frame);
    const std::size_t rows = frame.rows.size();
    if (rows != p.rows.rows.size() || p.starts.size() != rows + 1) return std::nullopt;
    std::string indicator = scroll_indicator_text(state);
    // The rows from the first that changed to the last (the indicator after
    // them), painted again as one range.
    std::size_t first = rows + 1, last = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        if (frame.rows[i] == p.rows.rows[i]) continue;
        first = std::min(first, i);
        last = i;
    }
    if (indicator != p.indicator) first = std::min(first, rows), last = rows;
    p.output_fed = state.output_fed;
    if (first > rows) return std::nullopt;  // nothing shows the output yet

    const int v0 = p.starts[first].vtx, i0 = p.starts[first].idx;
    const int v1 = last < rows ? p.starts[last + 1].vtx : p.vtx_end;
    const int i1 = last < rows ? p.starts[last + 1].idx : p.idx_end;
    // Read before the splice, which checks the same again.
    if (p.command < 0 || p.command >= p.list->CmdBuffer.Size || i1 > p.list->IdxBuffer.Size) return std::nullopt;
    thread_local ImDrawList fresh(nullptr);
    thread_local std::vector<RowStart> starts;
    fresh._Data = ImGui::GetDrawListSharedData();  // this context's
    fresh._ResetForNewFrame();
    fresh.Flags = p.list->Flags;
    fresh._FringeScale = p.list->_FringeScale;
    fresh.PushClipRect(ImVec2(p.clip.x, p.clip.y), ImVec2(p.clip.z, p.clip.w), false);
    fresh.PushTextureID(p.texture);
    starts.resize(rows + 1);
    paint_rows(fresh, frame, first, last, p.at, indicator, false, &starts);
    fresh.PopTextureID();
    fresh.PopClipRect();
    fresh._PopUnusedDrawCmd();
    // What changed lies under the triangles taken out and those put in.
    const ImVec4 box = changed_box(
        {p.list->VtxBuffer.Data + p.list->CmdBuffer[p.command].VtxOffset, p.list->IdxBuffer.Data + i0, (i1 - i0) / 3},
        {fresh.VtxBuffer.Data, fresh.IdxBuffer.Data, fresh.IdxBuffer.Size / 3});
    const int nv = fresh.VtxBuffer.Size, ni = fresh.IdxBuffer.Size;
    if (!splice(*p.list, p.command, v0, v1, i0, i1, fresh)) return std::nullopt;
    const int dv = nv - (v1 - v0), di = ni - (i1 - i0);
    data->TotalVtxCount += dv;
    data->TotalIdxCount += di;
    // Later rows of other terminals in the same list moved with the splice.
    for (Painted& other : g_painted) {
        if (&other == &p || other.frame != p.frame || other.list != p.list || other.vtx_begin < p.vtx_end) continue;
        other.vtx_begin += dv;
        other.vtx_end += dv;
        other.idx_begin += di;
        other.idx_end += di;
        for (RowStart& s : other.starts) s.vtx += dv, s.idx += di;
    }
    for (std::size_t i = first; i <= last; ++i) {
        p.starts[i] = {v0 + starts[i].vtx, i0 + starts[i].idx};
        if (i < rows) std::swap(p.rows.rows[i], frame.rows[i]);
    }
    for (std::size_t i = last + 1; i <= rows; ++i) p.starts[i].vtx += dv, p.starts[i].idx += di;
    p.vtx_end += dv;
    p.idx_end += di;
    p.indicator = std::move(indicator);

    // A pixel of slack each way for the rasteriser's rounding, and within
    // the rows' clip.
    InPlaceArea area;
    area.min = ImVec2(std::max(std::floor(box.x) - 1.0f, p.clip.x), std::max(std::floor(box.y) - 1.0f, p.clip.y));
    area.max = ImVec2(std::min(std::ceil(box.z) + 1.0f, p.clip.z), std::min(std::ceil(box.w) + 1.0f, p.clip.w));
    // Nothing drawn differs (a change no pixel shows): an empty area.
    if (area.max.x <= area.min.x || area.max.y <= area.min.y) area.min = area.max = ImVec2(p.clip.x, p.clip.y);
    return area;
}

}  // namespace qv::term
