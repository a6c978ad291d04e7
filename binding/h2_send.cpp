// The serializers of H2Codec (see h2_send.hpp).
//
// Lock scopes: the header serializers check their arguments and copy the
// caller's map before they take the codec's lock; under it they only encode
// the block with the connection's HPACK encoder and cut it into frames, in
// native memory. The bytes object is made after the lock is released, so a
// call that fails leaves the encoder's table as it was, and no Python
// object is made or dropped under the lock. Of the other serializers only
// serialize_data takes the lock, to read max_send_frame_size; it frames the
// payload after releasing it. Every frame of a known size is written
// straight into the result bytes object, so a payload is copied once.
#include "binding/h2_send.hpp"

#include <cstring>
#include <optional>

#include "binding/h2_codec.hpp"
#include "binding/h2_stream_id.hpp"
#include "binding/h2_streams.hpp"
#include "binding/header_map.hpp"
#include "binding/runtime/args.hpp"
#include "binding/runtime/bytes.hpp"
#include "binding/runtime/convert.hpp"
#include "core/http/status.hpp"
#include "core/http2/connection/headers_encode.hpp"
#include "core/http2/frame/frame_encode.hpp"

namespace wendrel::binding {

namespace frame = core::http2::frame;
namespace http = core::http;
using core::http2::StreamId;

namespace {

LazyError encode_error(const frame::EncodeError& e) {
  return LazyError::value_error(frame::encode_error_text(e));
}

// A bytes object of `len` bytes filled by `write`, which must write them all.
template <class Write>
Result<Ref> frame_bytes(std::size_t len, Write&& write) {
  char* out = nullptr;
  auto b = new_bytes(len, &out);
  if (b) {
    [[maybe_unused]] char* end = write(out);
    if (end != out + len) core::panic("a frame writer wrote a length other than announced");
  }
  return b;
}

// --- HEADERS + CONTINUATION ----------------------------------------------------------

LazyError wrapped_value_error(std::string_view context, std::string_view detail) {
  std::string message(context);
  message += detail;
  return LazyError::value_error(std::move(message));
}

// The caller's map (checked with the other arguments), copied under its own
// lock, or an empty map for None.
Result<http::HeaderMap> copy_headers(const std::optional<HeaderMapRef>& ref) {
  if (!ref) return http::HeaderMap();
  return header_map_clone_inner(*ref);
}

// Refuses fields that no HTTP/2 block may carry, naming the first; checked
// before the codec's lock is taken, so the encoder never sees them.
Status check_fields(const http::HeaderMap& fields, const char* param) {
  if (const http::HeaderMap::Entry* e = frame::find_connection_specific(fields))
    return fail(wrapped_value_error(frame::kConnectionSpecificFieldContext, e->name.view())
                    .with_param(param));
  return Ok{};
}

// Encodes `record` and writes its frames under the codec's lock. The bytes
// object is made before the lock is taken, with the room the frames will
// likely need, and the encoder's changes stay only once the frames have
// their place in it: a block that would not fit is taken back, and the
// call tries again with the room it turned out to need. A call that fails
// (for want of memory above all) thus leaves the encoder as it was.
Result<Ref> header_frames_bytes(PyObject* self, const frame::Headers& record) {
  H2CodecState& st = h2_codec_state(self);
  std::size_t room = core::http2::header_frames_len_guess(record);
  for (;;) {
    char* dst = nullptr;
    auto b = new_bytes(room, &dst);
    if (!b) return b;
    std::size_t len;
    {
      WENDREL_LOCK(guard, st.lock);
      std::string& out = st.header_frames;
      out.clear();
      core::http2::hpack::EncoderTransaction tx(st.codec.hpack_encoder);
      core::http2::encode_headers_frame(record, st.codec.hpack_encoder,
                                        st.codec.max_send_frame_size, out);
      len = out.size();
      if (len <= room) {
        std::memcpy(dst, out.data(), len);
        tx.commit();
      }
      // A block far larger than usual does not keep its buffer.
      if (out.capacity() > H2CodecState::kKeptHeaderFrames) std::string().swap(out);
    }
    if (len <= room) return shrunk_bytes(std::move(b).value(), len);
    room = len;
  }
}

constexpr Param kRequestParams[] = {
    {"stream_id", true}, {"method", true}, {"url", true}, {"headers"}, {"end_stream"},
};
constexpr Signature kRequestSig{"H2Codec.serialize_request_headers()", kRequestParams, 5};
constexpr Param kResponseParams[] = {
    {"stream_id", true}, {"status", true}, {"headers"}, {"end_stream"}};
constexpr Signature kResponseSig{"H2Codec.serialize_response_headers()", kResponseParams, 4};
constexpr Param kTrailersParams[] = {{"stream_id", true}, {"trailers", true}};
constexpr Signature kTrailersSig{"H2Codec.serialize_trailers()", kTrailersParams, 2};

// serialize_request_headers converts every argument, in signature order,
// before it checks any of them.
struct RequestArgs {
  std::uint32_t stream_id;
  std::string_view method;
  std::string_view url;
  bool end_stream = false;
};

// --- SETTINGS ---------------------------------------------------------------------------

constexpr Param kSettingsParams[] = {
    {"header_table_size"},   {"enable_push"},    {"max_concurrent_streams"},
    {"initial_window_size"}, {"max_frame_size"}, {"max_header_list_size"},
};
constexpr Signature kSettingsSig{"H2Codec.serialize_settings()", kSettingsParams, 0};
constexpr Signature kSettingsAckSig{"H2Codec.serialize_settings_ack()"};

// The keyword of each frame::Settings position that serialize_settings sets.
constexpr frame::Settings::Position kSettingsPositions[] = {
    frame::Settings::HeaderTableSize,      frame::Settings::EnablePush,
    frame::Settings::MaxConcurrentStreams, frame::Settings::InitialWindowSize,
    frame::Settings::MaxFrameSize,         frame::Settings::MaxHeaderListSize,
};

Result<Ref> settings_bytes(const frame::Settings& s) {
  return frame_bytes(frame::settings_frame_len(s),
                     [&](char* out) { return frame::settings_frame_encode(s, out); });
}

}  // namespace

PyObject* codec_serialize_settings(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kSettingsSig> argv;
    WENDREL_TRY(parse_args(kSettingsSig, args, nargs, kwnames, argv));
    frame::Settings s;
    for (std::size_t i = 0; i < 6; ++i) {
      if (is_absent(argv[i])) continue;
      const frame::Settings::Position p = kSettingsPositions[i];
      if (p == frame::Settings::EnablePush) {
        bool push = false;
        WENDREL_ASSIGN(push, to_bool(argv[i], kSettingsParams[i].name));
        s.values[p] = push ? 1 : 0;
      } else {
        WENDREL_ASSIGN(s.values[p], to_u32(argv[i], kSettingsParams[i].name));
      }
    }
    if (auto ok = frame::check_settings(s); !ok) return fail(encode_error(ok.error()));
    return settings_bytes(s);
  });
}

PyObject* codec_serialize_settings_ack(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    WENDREL_TRY(parse_args(kSettingsAckSig, args, nargs, kwnames));
    frame::Settings s;
    s.flags = frame::flags::kAck;
    return settings_bytes(s);
  });
}

// --- header serializers -----------------------------------------------------------------

PyObject* codec_serialize_request_headers(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                          PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kRequestSig> argv;
    WENDREL_TRY(parse_args(kRequestSig, args, nargs, kwnames, argv));
    RequestArgs a;
    WENDREL_ASSIGN(a.stream_id, to_u32(argv[0], "stream_id"));
    WENDREL_ASSIGN(a.method, to_str_utf8(argv[1], "method"));
    WENDREL_ASSIGN(a.url, to_str_utf8(argv[2], "url"));
    std::optional<HeaderMapRef> headers;
    if (!is_absent(argv[3])) WENDREL_ASSIGN(headers, extract_header_map_ref(argv[3], "headers"));
    if (argv[4]) WENDREL_ASSIGN(a.end_stream, to_bool(argv[4], "end_stream"));
    auto method = http::Method::parse(a.method);
    if (!method)
      return fail(wrapped_value_error(http::kInvalidMethodContext,
                                      http::method_error_text(http::MethodError::Invalid)));
    auto url = http::Uri::parse(a.url);
    if (!url)
      return fail(wrapped_value_error(http::kInvalidUrlContext, http::uri_error_text(url.error())));
    frame::PseudoHeaders pseudo = frame::request_pseudo_headers(std::move(*method), url.value());
    http::HeaderMap fields;
    WENDREL_ASSIGN(fields, copy_headers(headers));
    StreamId stream_id;
    WENDREL_ASSIGN(stream_id, checked_stream(a.stream_id, "stream_id"));
    WENDREL_TRY(check_fields(fields, "headers"));
    frame::Headers record =
        frame::headers_frame_new(stream_id, std::move(pseudo), std::move(fields));
    if (a.end_stream) record.flags |= frame::flags::kEndStream;
    return header_frames_bytes(self, record);
  });
}

PyObject* codec_serialize_response_headers(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                           PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kResponseSig> argv;
    WENDREL_TRY(parse_args(kResponseSig, args, nargs, kwnames, argv));
    std::uint32_t raw_id;
    std::uint16_t status;
    bool end_stream = false;
    WENDREL_ASSIGN(raw_id, to_u32(argv[0], "stream_id"));
    WENDREL_ASSIGN(status, to_u16(argv[1], "status"));
    std::optional<HeaderMapRef> headers;
    if (!is_absent(argv[2])) WENDREL_ASSIGN(headers, extract_header_map_ref(argv[2], "headers"));
    if (argv[3]) WENDREL_ASSIGN(end_stream, to_bool(argv[3], "end_stream"));
    if (!http::is_valid_status(status))
      return fail(wrapped_value_error(http::kInvalidStatusContext,
                                      http::status_error_text(http::StatusError::Invalid)));
    http::HeaderMap fields;
    WENDREL_ASSIGN(fields, copy_headers(headers));
    StreamId stream_id;
    WENDREL_ASSIGN(stream_id, checked_stream(raw_id, "stream_id"));
    WENDREL_TRY(check_fields(fields, "headers"));
    frame::Headers record = frame::headers_frame_new(
        stream_id, frame::response_pseudo_headers(status), std::move(fields));
    if (end_stream) record.flags |= frame::flags::kEndStream;
    return header_frames_bytes(self, record);
  });
}

PyObject* codec_serialize_trailers(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kTrailersSig> argv;
    WENDREL_TRY(parse_args(kTrailersSig, args, nargs, kwnames, argv));
    std::uint32_t raw_id;
    WENDREL_ASSIGN(raw_id, to_u32(argv[0], "stream_id"));
    auto ref = extract_header_map_ref(argv[1], "trailers");
    if (!ref) return fail(std::move(ref).error());
    http::HeaderMap fields;
    WENDREL_ASSIGN(fields, header_map_clone_inner(ref.value()));
    StreamId stream_id;
    WENDREL_ASSIGN(stream_id, checked_stream(raw_id, "stream_id"));
    WENDREL_TRY(check_fields(fields, "trailers"));
    return header_frames_bytes(self, frame::trailers_frame_new(stream_id, std::move(fields)));
  });
}

// --- DATA ---------------------------------------------------------------------------------

namespace {
constexpr Param kDataParams[] = {{"stream_id", true}, {"data", true}, {"end_stream"}};
constexpr Signature kDataSig{"H2Codec.serialize_data()", kDataParams, 3};
}  // namespace

PyObject* codec_serialize_data(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kDataSig> argv;
    WENDREL_TRY(parse_args(kDataSig, args, nargs, kwnames, argv));
    std::uint32_t raw_id;
    std::string_view data;
    bool end_stream = false;
    StreamId stream_id;
    WENDREL_ASSIGN(raw_id, to_u32(argv[0], "stream_id"));
    WENDREL_ASSIGN(data, to_bytes(argv[1], "data"));
    if (argv[2]) WENDREL_ASSIGN(end_stream, to_bool(argv[2], "end_stream"));
    WENDREL_ASSIGN(stream_id, checked_stream(raw_id, "stream_id"));
    H2CodecState& st = h2_codec_state(self);
    std::uint64_t max_send_frame_size;
    {
      WENDREL_LOCK(guard, st.lock);
      max_send_frame_size = st.codec.max_send_frame_size;
    }
    if (auto ok = frame::check_data_len(data.size(), max_send_frame_size); !ok)
      return fail(user_error_to_py(core::http2::UserError::PayloadTooBig,
                                   frame::encode_error_text(ok.error())));
    return frame_bytes(frame::kHeadSize + data.size(), [&](char* out) {
      out = frame::data_frame_head_encode(stream_id, data.size(), end_stream, out);
      if (!data.empty()) std::memcpy(out, data.data(), data.size());
      return out + data.size();
    });
  });
}

// --- WINDOW_UPDATE, PING, GOAWAY, RST_STREAM ---------------------------------------------------

namespace {
constexpr Param kWindowUpdateParams[] = {{"stream_id", true}, {"increment", true}};
constexpr Signature kWindowUpdateSig{"H2Codec.serialize_window_update()", kWindowUpdateParams, 2};
constexpr Param kPingParams[] = {{"payload", true}};
constexpr Signature kPingAckSig{"H2Codec.serialize_ping_ack()", kPingParams, 1};
constexpr Signature kPingSig{"H2Codec.serialize_ping()", kPingParams, 1};
constexpr Param kGoAwayParams[] = {{"last_stream_id", true}, {"error_code", true}, {"debug_data"}};
constexpr Signature kGoAwaySig{"H2Codec.serialize_go_away()", kGoAwayParams, 3};
constexpr Param kRstStreamParams[] = {{"stream_id", true}, {"error_code", true}};
constexpr Signature kRstStreamSig{"H2Codec.serialize_rst_stream()", kRstStreamParams, 2};

// A stream identifier and a 32-bit value, the arguments of WINDOW_UPDATE
// and RST_STREAM.
struct IdAndValue {
  StreamId stream_id;
  std::uint32_t value;
};

Result<IdAndValue> convert_id_and_value(const Signature<2>& sig, PyObject* const* args,
                                        Py_ssize_t nargs, PyObject* kwnames) {
  Signature<2>::Args argv;
  WENDREL_TRY(parse_args(sig, args, nargs, kwnames, argv));
  std::uint32_t raw_id;
  IdAndValue r;
  WENDREL_ASSIGN(raw_id, to_u32(argv[0], sig.params[0].name));
  WENDREL_ASSIGN(r.value, to_u32(argv[1], sig.params[1].name));
  WENDREL_ASSIGN(r.stream_id, checked_stream_id(raw_id, sig.params[0].name));
  return r;
}

Result<Ref> ping(const Signature<1>& sig, bool ack, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames) {
  Signature<1>::Args argv;
  WENDREL_TRY(parse_args(sig, args, nargs, kwnames, argv));
  std::string_view payload;
  WENDREL_ASSIGN(payload, to_bytes(argv[0], "payload"));
  if (auto ok = frame::check_ping_payload(payload); !ok) return fail(encode_error(ok.error()));
  return frame_bytes(frame::kPingFrameLen,
                     [&](char* out) { return frame::ping_frame_encode(ack, payload, out); });
}

}  // namespace

PyObject* codec_serialize_window_update(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                        PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    auto a = convert_id_and_value(kWindowUpdateSig, args, nargs, kwnames);
    if (!a) return fail(std::move(a).error());
    return frame_bytes(frame::kWindowUpdateFrameLen, [&](char* out) {
      return frame::window_update_frame_encode(a->stream_id, a->value, out);
    });
  });
}

PyObject* codec_serialize_ping_ack(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  return boundary([&] { return ping(kPingAckSig, true, args, nargs, kwnames); });
}

PyObject* codec_serialize_ping(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return boundary([&] { return ping(kPingSig, false, args, nargs, kwnames); });
}

PyObject* codec_serialize_go_away(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kGoAwaySig> argv;
    WENDREL_TRY(parse_args(kGoAwaySig, args, nargs, kwnames, argv));
    std::uint32_t raw_id;
    std::uint32_t error_code;
    std::string_view debug_data;
    StreamId last_stream_id;
    WENDREL_ASSIGN(raw_id, to_u32(argv[0], "last_stream_id"));
    WENDREL_ASSIGN(error_code, to_u32(argv[1], "error_code"));
    if (!is_absent(argv[2])) WENDREL_ASSIGN(debug_data, to_bytes(argv[2], "debug_data"));
    WENDREL_ASSIGN(last_stream_id, checked_stream_id(raw_id, "last_stream_id"));
    if (auto ok = frame::check_go_away_debug_data(debug_data); !ok)
      return fail(encode_error(ok.error()));
    return frame_bytes(frame::go_away_frame_len(debug_data.size()), [&](char* out) {
      return frame::go_away_frame_encode(last_stream_id, error_code, debug_data, out);
    });
  });
}

PyObject* codec_serialize_rst_stream(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    auto a = convert_id_and_value(kRstStreamSig, args, nargs, kwnames);
    if (!a) return fail(std::move(a).error());
    return frame_bytes(frame::kRstStreamFrameLen, [&](char* out) {
      return frame::rst_stream_frame_encode(a->stream_id, a->value, out);
    });
  });
}

}  // namespace wendrel::binding
