// The nine HTTP/2 frame event classes, and the one builder that turns a
// native event of `receive` into its Python object.
#pragma once

#include "binding/runtime/error.hpp"
#include "binding/runtime/types.hpp"
#include "core/http2/frame/events.hpp"

namespace wendrel::binding {

extern TypeCell h2_frame_headers_type;
extern TypeCell h2_frame_data_type;
extern TypeCell h2_frame_settings_type;
extern TypeCell h2_frame_window_update_type;
extern TypeCell h2_frame_ping_type;
extern TypeCell h2_frame_go_away_type;
extern TypeCell h2_frame_rst_stream_type;
extern TypeCell h2_frame_priority_type;
extern TypeCell h2_frame_stream_error_type;

// The event object of `ev`; payload slices and header records are taken
// from `from`. Call it without holding any lock: it creates Python objects.
Result<Ref> h2_event_to_py(core::http2::frame::Event&& ev, core::http2::frame::Received& from);

}  // namespace wendrel::binding
