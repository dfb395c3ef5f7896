#include "platform/window/draw_signature.h"

#include <cstring>

#include <imgui.h>

namespace qv::window_detail {

namespace {

// A word-at-a-time mix (multiply, fold); a frame's lists are a few hundred
// kilobytes, so this has to run at memory speed, and it need not resist an
// adversary.
class Mixer {
public:
    void add(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        while (size >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            step(w);
            p += 8;
            size -= 8;
        }
        if (size > 0) {
            std::uint64_t w = 0;
            std::memcpy(&w, p, size);
            step(w ^ (static_cast<std::uint64_t>(size) << 56));
        }
    }
    template <typename T>
    void value(const T& v) {
        add(&v, sizeof v);
    }
    std::uint64_t result() const { return fold(state_ ^ (count_ * 0x9e3779b97f4a7c15ULL)); }

private:
    static std::uint64_t fold(std::uint64_t x) {
        const unsigned __int128 m = static_cast<unsigned __int128>(x) * 0xd6e8feb86659fd93ULL;
        return static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64);
    }
    void step(std::uint64_t w) {
        state_ = fold(state_ ^ w) + 0x2d358dccaa6c78a5ULL;
        ++count_;
    }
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
