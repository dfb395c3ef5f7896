/*
 * Folds a frame's draw lists into 64-bit numbers that can be compared with those of an earlier
 * frame. Each list is hashed by itself from its vertices, indices and commands, and the frame's
 * number then runs over the display's geometry and the list numbers in order, so both levels come
 * from one walk of the bytes.
 */
#include "platform/window/draw_signature.h"

#include <imgui.h>

#include "platform/window/word_hash.h"

namespace qv::window_detail {

namespace {

using word_hash::mix;

template <typename T>
std::uint64_t mix_value(std::uint64_t state, const T& v) {
    return word_hash::mix_bytes(state, &v, sizeof v);
}

}  // namespace

std::uint64_t list_signature(const ImDrawList& list) {
    std::uint64_t h = 0x8bb84b93962eacc9ULL;
    h = word_hash::mix_bytes_wide(h, list.VtxBuffer.Data,
                                  static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
    h = word_hash::mix_bytes_wide(h, list.IdxBuffer.Data,
                                  static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
    h = mix(h, static_cast<std::uint64_t>(list.CmdBuffer.Size));
    // Field by field: a command has padding.
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        h = mix_value(h, cmd.ClipRect);
        // The id goes in, not the texels behind it: new pixels under an old id leave the number as
        // it was.
        h = mix_value(h, cmd.TextureId);
        // Both offsets are 32 bits wide and share one word without overlap: vertex offset 5 and
        // index offset 2 give 0x200000005.
        h = mix(h, static_cast<std::uint64_t>(cmd.VtxOffset) | static_cast<std::uint64_t>(cmd.IdxOffset) << 32);
        h = mix(h, cmd.ElemCount);
        h = mix_value(h, cmd.UserCallback);
        h = mix_value(h, cmd.UserCallbackData);
    }
    return word_hash::fold(h);
}

void digest_draw_data(const ImDrawData& data, DrawDigest& out) {
    std::uint64_t h = 0x2545f4914f6cdd1dULL;
    h = mix_value(h, data.DisplayPos);
    h = mix_value(h, data.DisplaySize);
    h = mix_value(h, data.FramebufferScale);
    h = mix(h, static_cast<std::uint64_t>(data.CmdListsCount));
    out.lists.resize(static_cast<std::size_t>(data.CmdListsCount));
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const std::uint64_t list = list_signature(*data.CmdLists[i]);
        out.lists[static_cast<std::size_t>(i)] = list;
        h = mix(h, list);
    }
    out.frame = word_hash::fold(h);
}

std::uint64_t draw_signature(const ImDrawData& data) {
    DrawDigest d;
    digest_draw_data(data, d);
    return d.frame;
}

}  // namespace qv::window_detail
