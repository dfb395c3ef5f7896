#pragma once
// Carrying out the frame's requests (app/frame_requests.h) on the App, and
// the per-frame store of a changed terminal font size.

#include <cstddef>

#include "app/frame_requests.h"
#include "platform/window/window.h"

namespace qv {

struct App;

// The end of the frame, after the last window: the active tab's font-size
// store, then every queued request (also those that applying one pushes),
// then the notice of a library file kept aside that no caller has told yet
// (tell_kept_library_files). Asks for a frame when anything was applied, so
// the change shows without waiting for input.
void apply_frame_requests(App& app, const GuiContext& ctx);

// One request.
void apply_frame_request(App& app, FrameRequest request, const GuiContext& ctx);

void apply_split_request(App& app, SplitRequest request, const GuiContext& ctx);

// The active tab's changed terminal font size goes into its session copy
// and, when it is saved, into the library; a failed save reports once.
void persist_tab_font_size(App& app);

// Closes the tab at that index (and its split partner with with_partner);
// an index past the end does nothing.
void apply_close_request(App& app, std::size_t tab_index, bool with_partner);

}  // namespace qv
