#include "platform/window/draw_signature.h"


#include <imgui.h>

#include "platform/window/word_hash.h"

namespace qv::window_detail {

namespace {

// The frame's lists, word by word (word_hash), with the number of words.
class Mixer {
public:
    void add(const void* data, std::size_t size) { state_ = word_hash::mix_bytes(state_, data, size, &count_); }
    template <typename T>
    void value(const T& v) {
        add(&v, sizeof v);
    }
    std::uint64_t result() const { return word_hash::fold(state_ ^ (count_ * 0x9e3779b97f4a7c15ULL)); }

private:
    std::uint64_t state_ = 0x8bb84b93962eacc9ULL;
    std::uint64_t count_ = 0;
};

}  // namespace

std::uint64_t draw_signature(const ImDrawData& data) {
    Mixer m;
    m.value(data.DisplayPos.x);
    m.value(data.DisplayPos.y);
    m.value(data.DisplaySize.x);
    m.value(data.DisplaySize.y);
    m.value(data.FramebufferScale.x);
    m.value(data.FramebufferScale.y);
    m.value(data.CmdListsCount);
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        m.value(list.VtxBuffer.Size);
        m.add(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
        m.value(list.IdxBuffer.Size);
        m.add(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
        m.value(list.CmdBuffer.Size);
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            m.value(cmd.ClipRect.x);
            m.value(cmd.ClipRect.y);
            m.value(cmd.ClipRect.z);
            m.value(cmd.ClipRect.w);
            m.value(cmd.TextureId);
            m.value(cmd.VtxOffset);
            m.value(cmd.IdxOffset);
            m.value(cmd.ElemCount);
            m.value(cmd.UserCallback);
            m.value(cmd.UserCallbackData);
        }
    }
    return m.result();
}

}  // namespace qv::window_detail
