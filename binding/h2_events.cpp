// The nine HTTP/2 frame event classes: immutable values made only by
// H2Codec.receive, with no lock of their own. A property builds a new
// Python value on each read, except `data`, `debug_data` and `headers`,
// which hand out the one object the event holds.
#include "binding/h2_events.hpp"

#include <optional>
#include <string>

#include "binding/header_map.hpp"
#include "binding/method_str.hpp"
#include "binding/runtime/bytes.hpp"
#include "binding/runtime/getters.hpp"

namespace wendrel::binding {

namespace frame = core::http2::frame;

namespace {

// --- event states ---------------------------------------------------------------

struct HeadersState {
  // The HeadersEvent builder passes its arguments by position in the order of these members, so
  // moving or adding a member here means changing that call too.
  std::uint32_t stream_id;
  bool end_stream;
  // The pseudo-header fields stay in native form and become Python values when a property is read,
  // so a field nobody asks for costs no Python object. An unset optional reads as None.
  std::optional<core::http::Method> method;
  std::optional<core::Bytes> scheme;
  std::optional<core::Bytes> authority;
  std::optional<core::Bytes> path;
  std::optional<std::uint16_t> status;
  // Holds a HeaderMap object: headers_repr reads its state as a HeaderMapState without a type
  // check. The builder returns early when the map cannot be made, so an event never exists without
  // one.
  Ref headers;
};

// `data` must hold a bytes object, because data_repr takes its length with a macro that does not
// check the type.
struct DataState {
  std::uint32_t stream_id;
  bool end_stream;
  // Can be larger than the length of `data`. A frame with 10 payload bytes, 5 bytes of padding and
  // the pad length byte has 16 here, while `data` holds 10.
  std::uint32_t flow_controlled_len;
  Ref data;
};

struct PingState {
  bool ack;
  Ref data;
};

struct GoAwayState {
  // A GOAWAY frame belongs to the connection, so there is no stream_id member; this number is part
  // of the payload.
  std::uint32_t last_stream_id;
  std::uint32_t error_code;
  Ref debug_data;
};

// WINDOW_UPDATE, RST_STREAM, PRIORITY and the stream error: a stream and
// one number (the increment or the error code; none for PRIORITY).
struct StreamValueState {
  std::uint32_t stream_id;
  // The getter table of each class gives this number its Python name, `increment` or `error_code`.
  // H2FramePriority has no getter for it, so the 0 its builder stores is not seen from Python.
  std::uint32_t value;
};

using SettingsState = frame::SettingsEvent;

// --- property getters --------------------------------------------------------------

// A pseudo-header field as a str, or None when the block had none; a
// standard method is the one str every event shares.
PyObject* str_or_none(const std::optional<core::Bytes>& v) {
  if (!v) Py_RETURN_NONE;
  // A getter must return a reference the caller owns, so `release` hands over the new one instead
  // of letting the temporary drop it at the end of the statement.
  return make_str(v->view()).release();
}
// Given to member_getter as the converter for `method`, just as str_or_none is for the other text
// fields.
PyObject* method_or_none(const std::optional<core::http::Method>& v) {
  if (!v) Py_RETURN_NONE;
  return method_str(*v);
}
// The answer is a constant, so HeadersState stores no flag for it and neither argument is looked
// at.
PyObject* get_true(PyObject*, void*) {
  Py_RETURN_TRUE;
}

// --- representations ----------------------------------------------------------------

const char* bool_text(bool b) {
  // Lower case on purpose of the format: the representations print `true`, not Python's `True`.
  return b ? "true" : "false";
}

// An optional holding 200 prints as `Some(200)`, an empty one as `None`. T has to be a number,
// since std::to_string takes nothing else; the Bytes fields of HeadersState cannot go through
// here.
template <class T>
std::string option_text(const std::optional<T>& v) {
  return v ? "Some(" + std::to_string(*v) + ")" : "None";
}

// Gives, for example, `Headers(stream_id=1, status=Some(200), end_stream=false, fields=3)`. The
// method, scheme, authority and path are left out, and of the regular fields just the count is
// shown.
PyObject* headers_repr(PyObject* self) {
  return boundary([&]() -> Result<Ref> {
    const HeadersState& st = state_of<HeadersState>(self);
    std::size_t fields;
    {
      // The event itself needs no lock, but the map is a separate Python object that other code
      // can reach through `headers`, so its size is read under the map's own lock. The inner block
      // ends the lock before make_str creates a Python object.
      HeaderMapState& map = state_of<HeaderMapState>(st.headers.get());
      WENDREL_LOCK(guard, map.lock);
      fields = map.map().size();
    }
    return make_str(
        "Headers(stream_id=" + std::to_string(st.stream_id) + ", status=" + option_text(st.status) +
        ", end_stream=" + bool_text(st.end_stream) + ", fields=" + std::to_string(fields) + ")");
  });
}

// Prints the length of the payload, not its content. The length is that of the bytes object, so
// padding is not counted in it.
PyObject* data_repr(PyObject* self) {
  return boundary([&]() -> Result<Ref> {
    const DataState& st = state_of<DataState>(self);
    return make_str("Data(stream_id=" + std::to_string(st.stream_id) +
                    ", end_stream=" + bool_text(st.end_stream) +
                    ", len=" + std::to_string(PyBytes_GET_SIZE(st.data.get())) + ")");
  });
}

// Shows three of the six settings; header_table_size, enable_push and max_header_list_size can be
// read through their properties but do not appear here.
PyObject* settings_repr(PyObject* self) {
  return boundary([&]() -> Result<Ref> {
    const SettingsState& st = state_of<SettingsState>(self);
    // The explicit std::string is needed because bool_text returns a char pointer, and two
    // pointers cannot be joined with `+`.
    return make_str(std::string("Settings(ack=") + bool_text(st.ack) +
                    ", max_concurrent_streams=" + option_text(st.max_concurrent_streams) +
                    ", initial_window_size=" + option_text(st.initial_window_size) +
                    ", max_frame_size=" + option_text(st.max_frame_size) + ")");
  });
}

// --- classes ----------------------------------------------------------------------------

template <class S>
void dealloc(PyObject* self) {
  // A plain function for each state type, so that its address fits a Py_tp_dealloc slot. Classes
  // with the same state type share one instantiation.
  dealloc_instance<S>(self);
}

// S sets the size of the instances, so it must be the same type that the class's getters, its
// dealloc slot and its builder use; otherwise members would be read from the wrong place. The spec
// keeps pointers to the name and the slots, which is why the tables are static. The instantiation
// flag makes a call of the class from Python raise TypeError, and without the base type flag it
// cannot be subclassed.
template <class S, std::size_t N>
PyType_Spec event_spec(const char* name, PyType_Slot (&slots)[N]) {
  return {name, basic_size<S>(), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots};
}

// Texts used by more than one table. PyGetSetDef keeps just the pointer, so they need static
// storage.
constexpr const char kStreamIdDoc[] = "The frame's stream identifier.";
constexpr const char kEndStreamDoc[] = "The END_STREAM flag: the peer sends nothing more on it.";
constexpr const char kAckDoc[] = "The ACK flag.";
constexpr const char kErrorCodeDoc[] = "The HTTP/2 error code, unchanged.";

// In this table and those below, the null after the getter is the setter, so assigning to a
// property raises AttributeError. Python walks the table up to the entry with a null name, so a
// new property goes before it. Each member is a template argument of its getter, which leaves the
// closure at the end of an entry unused.
PyGetSetDef kHeadersGetSet[] = {
    {"stream_id", &member_getter<&HeadersState::stream_id>, nullptr, kStreamIdDoc, nullptr},
    {"end_stream", &member_getter<&HeadersState::end_stream>, nullptr, kEndStreamDoc, nullptr},
    {"end_headers", &get_true, nullptr,
     "Always True: the event exists only once END_HEADERS has arrived.", nullptr},
    {"method", &member_getter<&HeadersState::method, &method_or_none>, nullptr,
     "The `:method` pseudo-header field (a standard method in upper case, any other as "
     "received), or None.",
     nullptr},
    {"scheme", &member_getter<&HeadersState::scheme, &str_or_none>, nullptr,
     "The `:scheme` pseudo-header field, or None.", nullptr},
    {"authority", &member_getter<&HeadersState::authority, &str_or_none>, nullptr,
     "The `:authority` pseudo-header field, or None.", nullptr},
    {"path", &member_getter<&HeadersState::path, &str_or_none>, nullptr,
     "The `:path` pseudo-header field, or None.", nullptr},
    {"status", &member_getter<&HeadersState::status>, nullptr,
     "The `:status` pseudo-header field as an int, or None.", nullptr},
    {"headers", &member_getter<&HeadersState::headers>, nullptr,
     "The regular header fields, in received order, as a `HeaderMap`.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// A slot value is a plain void pointer, hence the casts. There is no traverse slot and no GC flag
// in the spec, so the cycle collector does not track events and their lifetime rests on reference
// counts alone.
PyType_Slot kHeadersSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<HeadersState>)},
    {Py_tp_repr, reinterpret_cast<void*>(&headers_repr)},
    {Py_tp_getset, kHeadersGetSet},
    {Py_tp_doc, const_cast<char*>("A complete header block: a HEADERS frame and its CONTINUATION "
                                  "frames, decoded.")},
    {0, nullptr},
};
// Python splits this name at the last dot: `wendrel._wendrel` becomes the module and
// `H2FrameHeaders` the class name. The representation uses the shorter `Headers`.
PyType_Spec kHeadersSpec =
    event_spec<HeadersState>("wendrel._wendrel.H2FrameHeaders", kHeadersSlots);

PyGetSetDef kDataGetSet[] = {
    {"stream_id", &member_getter<&DataState::stream_id>, nullptr, kStreamIdDoc, nullptr},
    {"end_stream", &member_getter<&DataState::end_stream>, nullptr, kEndStreamDoc, nullptr},
    {"data", &member_getter<&DataState::data>, nullptr,
     "The payload, without the pad length byte and the padding.", nullptr},
    {"flow_controlled_len", &member_getter<&DataState::flow_controlled_len>, nullptr,
     "The length flow control counts: the payload, the padding and the pad-length byte. Flow "
     "control counts padding while `data` does not, so the driver must account windows on this "
     "value, not on `len(data)`.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyType_Slot kDataSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<DataState>)},
    {Py_tp_repr, reinterpret_cast<void*>(&data_repr)},
    {Py_tp_getset, kDataGetSet},
    {Py_tp_doc, const_cast<char*>("One DATA frame.")},
    {0, nullptr},
};
PyType_Spec kDataSpec = event_spec<DataState>("wendrel._wendrel.H2FrameData", kDataSlots);

// These getters point straight into the native SettingsEvent, so renaming a member there breaks
// this table at compile time. A setting the frame did not carry is an empty optional and reads as
// None.
PyGetSetDef kSettingsGetSet[] = {
    {"ack", &member_getter<&SettingsState::ack>, nullptr,
     "The ACK flag; when True every other value is None.", nullptr},
    {"header_table_size", &member_getter<&SettingsState::header_table_size>, nullptr,
     "SETTINGS_HEADER_TABLE_SIZE, or None.", nullptr},
    {"enable_push", &member_getter<&SettingsState::enable_push>, nullptr,
     "SETTINGS_ENABLE_PUSH as a bool, or None.", nullptr},
    {"max_concurrent_streams", &member_getter<&SettingsState::max_concurrent_streams>, nullptr,
     "SETTINGS_MAX_CONCURRENT_STREAMS, or None.", nullptr},
    {"initial_window_size", &member_getter<&SettingsState::initial_window_size>, nullptr,
     "SETTINGS_INITIAL_WINDOW_SIZE, or None.", nullptr},
    {"max_frame_size", &member_getter<&SettingsState::max_frame_size>, nullptr,
     "SETTINGS_MAX_FRAME_SIZE, or None.", nullptr},
    {"max_header_list_size", &member_getter<&SettingsState::max_header_list_size>, nullptr,
     "SETTINGS_MAX_HEADER_LIST_SIZE, or None.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyType_Slot kSettingsSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<SettingsState>)},
    {Py_tp_repr, reinterpret_cast<void*>(&settings_repr)},
    {Py_tp_getset, kSettingsGetSet},
    {Py_tp_doc, const_cast<char*>("One SETTINGS frame, as received; the codec does not apply it "
                                  "(a setting given twice shows its last value).")},
    {0, nullptr},
};
PyType_Spec kSettingsSpec =
    event_spec<SettingsState>("wendrel._wendrel.H2FrameSettings", kSettingsSlots);

// The shared `value` member is read as `increment` here. 2147483647 is the largest number the
// 31-bit field of the frame can hold.
PyGetSetDef kWindowUpdateGetSet[] = {
    {"stream_id", &member_getter<&StreamValueState::stream_id>, nullptr,
     "The stream whose window grows; 0 for the connection.", nullptr},
    {"increment", &member_getter<&StreamValueState::value>, nullptr,
     "The window size increment, 1..2147483647.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// There is no repr slot here or in the event classes that follow, so these objects print with
// Python's default representation.
PyType_Slot kWindowUpdateSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<StreamValueState>)},
    {Py_tp_getset, kWindowUpdateGetSet},
    {Py_tp_doc, const_cast<char*>("One WINDOW_UPDATE frame.")},
    {0, nullptr},
};
PyType_Spec kWindowUpdateSpec =
    event_spec<StreamValueState>("wendrel._wendrel.H2FrameWindowUpdate", kWindowUpdateSlots);

// No stream_id property: PING is a connection-level frame and is sent on stream 0.
PyGetSetDef kPingGetSet[] = {
    {"ack", &member_getter<&PingState::ack>, nullptr, kAckDoc, nullptr},
    {"data", &member_getter<&PingState::data>, nullptr, "The 8 payload bytes.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyType_Slot kPingSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<PingState>)},
    {Py_tp_getset, kPingGetSet},
    {Py_tp_doc, const_cast<char*>("One PING frame.")},
    {0, nullptr},
};
PyType_Spec kPingSpec = event_spec<PingState>("wendrel._wendrel.H2FramePing", kPingSlots);

PyGetSetDef kGoAwayGetSet[] = {
    {"last_stream_id", &member_getter<&GoAwayState::last_stream_id>, nullptr,
     "The last stream the peer may have processed.", nullptr},
    {"error_code", &member_getter<&GoAwayState::error_code>, nullptr, kErrorCodeDoc, nullptr},
    {"debug_data", &member_getter<&GoAwayState::debug_data>, nullptr,
     "The rest of the payload (possibly empty).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyType_Slot kGoAwaySlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<GoAwayState>)},
    {Py_tp_getset, kGoAwayGetSet},
    {Py_tp_doc, const_cast<char*>("One GOAWAY frame.")},
    {0, nullptr},
};
PyType_Spec kGoAwaySpec = event_spec<GoAwayState>("wendrel._wendrel.H2FrameGoAway", kGoAwaySlots);

// The same state as for WINDOW_UPDATE, with `value` read as `error_code`.
PyGetSetDef kRstStreamGetSet[] = {
    {"stream_id", &member_getter<&StreamValueState::stream_id>, nullptr,
     "The stream that is reset (0 is possible).", nullptr},
    {"error_code", &member_getter<&StreamValueState::value>, nullptr, kErrorCodeDoc, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyType_Slot kRstStreamSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<StreamValueState>)},
    {Py_tp_getset, kRstStreamGetSet},
    {Py_tp_doc, const_cast<char*>("One RST_STREAM frame.")},
    {0, nullptr},
};
PyType_Spec kRstStreamSpec =
    event_spec<StreamValueState>("wendrel._wendrel.H2FrameRstStream", kRstStreamSlots);

PyGetSetDef kPriorityGetSet[] = {
    {"stream_id", &member_getter<&StreamValueState::stream_id>, nullptr, kStreamIdDoc, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyType_Slot kPrioritySlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<StreamValueState>)},
    {Py_tp_getset, kPriorityGetSet},
    {Py_tp_doc, const_cast<char*>("One PRIORITY frame; its dependency, weight and exclusive flag "
                                  "are not reported.")},
    {0, nullptr},
};
PyType_Spec kPrioritySpec =
    event_spec<StreamValueState>("wendrel._wendrel.H2FramePriority", kPrioritySlots);

// The code is read from the state like that of RST_STREAM; its fixed value comes with the native
// event and is not set in this table.
PyGetSetDef kStreamErrorGetSet[] = {
    {"stream_id", &member_getter<&StreamValueState::stream_id>, nullptr, "The stream to reset.",
     nullptr},
    {"error_code", &member_getter<&StreamValueState::value>, nullptr,
     "The error code to reset it with: always 1 (PROTOCOL_ERROR).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyType_Slot kStreamErrorSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<StreamValueState>)},
    {Py_tp_getset, kStreamErrorGetSet},
    {Py_tp_doc,
     const_cast<char*>("A stream-level protocol error found while decoding. The driver resets "
                       "`stream_id` with `error_code` (RST_STREAM) and keeps the connection "
                       "alive. It is delivered as an event rather than raised so that the frames "
                       "already decoded in the same `receive()` call are not discarded.")},
    {0, nullptr},
};
PyType_Spec kStreamErrorSpec =
    event_spec<StreamValueState>("wendrel._wendrel.H2FrameStreamError", kStreamErrorSlots);

// --- builders ---------------------------------------------------------------------------

// The state is made where it lives, from its members in order.
template <class S, class... Args>
Result<Ref> make_event(TypeCell& cell, Args&&... args) {
  // For StreamValueState both members are 32-bit numbers, so swapped arguments would still
  // compile; the stream goes first. Forwarding lets a moved Ref pass into the new state without
  // another reference being taken.
  return new_instance<S>(cell.get(), std::forward<Args>(args)...);
}

// The visitor for frame::Event, with one overload for each kind of event. `from` is a mutable
// reference because the header and stored data overloads take their contents out of it, so an
// event may be converted just once, while `from` is still alive.
struct Builder {
  frame::Received& from;

  Result<Ref> operator()(frame::HeadersEvent&& e) const {
    // The event carries just an index; the decoded block waits in from.headers. The record keeps
    // its place there when its contents are moved out, so the indexes of other events stay valid.
    frame::Headers& h = from.headers[e.index];
    // The map is made first because this step can fail, and then the error is returned before the
    // pseudo-header fields are touched.
    auto map = header_map_into_py(std::move(h.header_block.fields));
    if (!map) return map;
    // The pseudo-header fields are a separate part of the block, so they are still whole after
    // `fields` has been moved away.
    frame::PseudoHeaders& p = h.header_block.pseudo;
    return make_event<HeadersState>(h2_frame_headers_type, h.stream_id.value(), h.is_end_stream(),
                                    std::move(p.method), std::move(p.scheme),
                                    std::move(p.authority), std::move(p.path), p.status,
                                    std::move(map).value());
  }
  // In the stored case the reference passes from from.store to the event and no payload byte is
  // copied; the owner can be taken once. Otherwise a bytes object is made from the slice that
  // from.data finds. The first branch is wrapped in Result<Ref> by hand because both branches of
  // the conditional need one type.
  Result<Ref> operator()(frame::DataEvent&& e) const {
    // Stored data arrived into a bytes object made for them: the event
    // takes it as it is.
    auto data = e.stored ? Result<Ref>(Ref::steal(static_cast<PyObject*>(from.store.take_owner())))
                         : bytes_of(from.data(e));
    if (!data) return data;
    // The flow-controlled length comes from the event, as it cannot be worked out from the bytes
    // object once the padding is gone.
    return make_event<DataState>(h2_frame_data_type, e.stream_id.value(), e.end_stream,
                                 e.flow_controlled_len, std::move(data).value());
  }
  // The native event is itself the state, so it is copied whole. A setting added to SettingsEvent
  // needs a new getter but no change here.
  Result<Ref> operator()(frame::SettingsEvent&& e) const {
    return new_instance<SettingsState>(h2_frame_settings_type.get(), e);
  }
  Result<Ref> operator()(frame::WindowUpdateEvent&& e) const {
    return make_event<StreamValueState>(h2_frame_window_update_type, e.stream_id.value(),
                                        e.increment);
  }
  // e.data describes a slice, which from.bytes resolves into the payload. The bytes object is made
  // before the event, so a failure leaves no half-built PingState.
  Result<Ref> operator()(frame::PingEvent&& e) const {
    auto data = bytes_of(from.bytes(e.data));
    if (!data) return data;
    return make_event<PingState>(h2_frame_ping_type, e.ack, std::move(data).value());
  }
  // An empty rest of the payload takes the same path, so `debug_data` is then an empty bytes
  // object and not None.
  Result<Ref> operator()(frame::GoAwayEvent&& e) const {
    auto debug = bytes_of(from.bytes(e.debug_data));
    if (!debug) return debug;
    return make_event<GoAwayState>(h2_frame_go_away_type, e.last_stream_id.value(), e.error_code,
                                   std::move(debug).value());
  }
  Result<Ref> operator()(frame::RstStreamEvent&& e) const {
    return make_event<StreamValueState>(h2_frame_rst_stream_type, e.stream_id.value(),
                                        e.error_code);
  }
  // The 0 fills `value`, which PRIORITY does not use; it is written unsigned to match the member's
  // type.
  Result<Ref> operator()(frame::PriorityEvent&& e) const {
    return make_event<StreamValueState>(h2_frame_priority_type, e.stream_id.value(), 0u);
  }
  // Same state as RST_STREAM but another class, so the driver can tell a stream the peer has reset
  // from one it must reset itself.
  Result<Ref> operator()(frame::StreamErrorEvent&& e) const {
    return make_event<StreamValueState>(h2_frame_stream_error_type, e.stream_id.value(),
                                        e.error_code);
  }
};

}  // namespace

// The cells stand outside the unnamed namespace because h2_events.hpp declares them extern; the
// builders above use them through those declarations. The four classes built on StreamValueState
// differ just in their cell and spec.
TypeCell h2_frame_headers_type{"H2FrameHeaders", &kHeadersSpec};
TypeCell h2_frame_data_type{"H2FrameData", &kDataSpec};
TypeCell h2_frame_settings_type{"H2FrameSettings", &kSettingsSpec};
TypeCell h2_frame_window_update_type{"H2FrameWindowUpdate", &kWindowUpdateSpec};
TypeCell h2_frame_ping_type{"H2FramePing", &kPingSpec};
TypeCell h2_frame_go_away_type{"H2FrameGoAway", &kGoAwaySpec};
TypeCell h2_frame_rst_stream_type{"H2FrameRstStream", &kRstStreamSpec};
TypeCell h2_frame_priority_type{"H2FramePriority", &kPrioritySpec};
TypeCell h2_frame_stream_error_type{"H2FrameStreamError", &kStreamErrorSpec};

// Inside the lambda `e` has a name and is therefore an lvalue, so it must be moved again to match
// the overloads, which take rvalues. std::visit needs one return type from them all, and a kind of
// event without an overload fails to compile here.
Result<Ref> h2_event_to_py(frame::Event&& ev, frame::Received& from) {
  return std::visit([&](auto&& e) { return Builder{from}(std::move(e)); }, std::move(ev));
}

}  // namespace wendrel::binding
