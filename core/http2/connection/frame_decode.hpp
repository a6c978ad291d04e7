// `decode_frames`: the whole receive side of the HTTP/2 codec. Appends the peer's
// bytes, cuts every complete frame off the front, checks and loads each
// one, assembles header blocks across CONTINUATION frames and decodes them,
// and reports the frames the driver has to see as events in arrival order.
#pragma once

#include <string_view>

#include "core/base/expected.hpp"
#include "core/http2/connection/codec.hpp"
#include "core/http2/frame/events.hpp"

namespace wendrel::core::http2 {

// Feeds `data` to `codec`. On success `out` holds the events of the call; a
// connection error ends the call, and the events already in `out` are to
// be discarded. Every frame cut before the failing one, and that frame
// itself, stay consumed, except a frame whose announced length is over the
// limit: its head stays buffered, so the error repeats until the limit is
// raised. `data` must stay unchanged until the caller is done with `out`.
//
// Running out of memory (std::bad_alloc, passed on) stops the codec's
// decoding for good, as does a caller that cannot deliver a call's events
// (Codec::decoding_stopped): every later call fails with reason
// INTERNAL_ERROR and kDecodingStoppedText.
Status<frame::ConnectionError> decode_frames(Codec& codec, std::string_view data,
                                             frame::Received& out);

// A large DATA frame (kStoredDataMin data bytes or more) that has partly
// arrived is asked for in `Received::payload_wanted` once a quarter of it
// is buffered: the caller then makes storage of the wanted size (the
// event's payload to be, made where the caller may make its objects) and
// hands it over here. From then on the frame's bytes are copied into the
// store as they arrive instead of gathering in the buffer, and the store
// comes back as the data of the frame's event (`DataEvent::stored`).
//
// Waiting for a quarter bounds what a peer can make the codec hold with a
// frame it announces and never sends: at most four bytes for each byte
// that arrived.
//
// Returns the store when it no longer fits (the frame was completed or
// another frame came to the front meanwhile, as when another thread fed
// the codec), for the caller to drop; else an empty store.
inline constexpr std::uint32_t kStoredDataMin = 1024;
frame::PayloadStore store_payload(Codec& codec, const frame::PayloadWanted& wanted,
                                  frame::PayloadStore store);

// "frame length exceeds SETTINGS_MAX_FRAME_SIZE" and the other messages.
inline constexpr const char kFrameTooLongText[] = "frame length exceeds SETTINGS_MAX_FRAME_SIZE";
inline constexpr const char kExpectedContinuationText[] = "expected CONTINUATION frame";
inline constexpr const char kLoadFailedContext[] = "failed to load frame: ";
inline constexpr const char kPriorityStreamZeroText[] = "PRIORITY frame with stream ID 0";
inline constexpr const char kPushPromiseText[] =
    "PUSH_PROMISE received but server push is disabled";
inline constexpr const char kUnexpectedContinuationText[] =
    "received unexpected CONTINUATION frame";
inline constexpr const char kContinuationStreamText[] =
    "CONTINUATION frame stream ID does not match previous frame stream ID";
inline constexpr const char kTooManyContinuationsText[] = "too_many_continuations";
inline constexpr const char kContinuationOverLimitText[] =
    "CONTINUATION frame header block size over ignorable limit";
inline constexpr const char kHpackFailedContext[] = "HPACK decoding failed: ";
inline constexpr const char kHeaderListAbuseText[] = "decoded header list size over abuse limit";
inline constexpr const char kDecodingStoppedText[] = "decoding stopped after running out of memory";

}  // namespace wendrel::core::http2
