// The HTTP/1 classes: H1Codec with its head events, and H1BodyDecoder.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "binding/header_map.hpp"
#include "binding/runtime/convert.hpp"
#include "binding/runtime/error.hpp"
#include "binding/runtime/getters.hpp"
#include "binding/runtime/lazy_str.hpp"
#include "binding/runtime/lock.hpp"
#include "binding/runtime/types.hpp"
#include "core/http/method.hpp"
#include "core/http1/body_decoder.hpp"
#include "core/http1/codec.hpp"
#include "core/http1/decoded_length.hpp"
#include "core/http1/error.hpp"

namespace wendrel::binding {

// The state of one H1Codec object.
struct CodecState {
  ObjectLock lock;
  core::http1::Codec codec;
  // The bytes object the read buffer views (the bytes after a head, see
  // InputBuf), kept alive while it does.
  Ref borrowed;
};

extern TypeCell h1_codec_type;
extern TypeCell h1_response_head_type;
extern TypeCell h1_request_head_type;
extern TypeCell h1_body_decoder_type;

// H1Codec.receive_head (h1_client.cpp).
PyObject* codec_receive_head(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames);

// H1Codec.receive_request_head and serialize_response (h1_server.cpp).
PyObject* codec_receive_request_head(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames);
PyObject* codec_serialize_response(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames);

// The str of a head's body kind ("empty", "length", "chunked", "close"):
// shared objects for the four kinds. A new reference, or nullptr with the
// error set.
PyObject* body_kind_str(const core::http1::DecodedLength& length);
// A head's body length as an int, or None when it has none.
inline PyObject* content_length_of(const core::http1::DecodedLength& length) {
  return to_py(length.content_length());
}

// ValueError "malformed HTTP/1 body: <text>".
LazyError malformed_body_error(const core::http1::BodyError& e);

// ValueError "<context><detail>": every wrapped HTTP/1 failure ("malformed
// HTTP/1 response: ...", "invalid url: ...") is built here.
LazyError h1_value_error(std::string_view context, std::string_view detail);

// The body of receive_head and receive_request_head: `Receive` feeds the
// `data` argument to the codec (under its lock); once a head is complete
// its event of class `cell` is made, a `State` built from the core head and
// a new HeaderMap holding its fields. A head that fails to parse is the
// ValueError "<malformed><debug name>".
//
// Both objects are made (empty) before the lock is taken, so that the codec
// consumes a head only when its event can be made; when no head is
// complete they are released, after the lock. What no head used stays a
// view of `data_arg`, which the codec then keeps.
template <class State, auto Receive>
Result<Ref> receive_event(PyObject* self, PyObject* data_arg, TypeCell& cell,
                          std::string_view malformed) {
  auto data = to_bytes(data_arg, "data");
  if (!data) return fail(std::move(data).error());
  auto type = cell.create();
  if (!type) return fail(std::move(type).error());
  Ref event, map;
  WENDREL_ASSIGN(event, new_instance<State>(type.value()));
  WENDREL_ASSIGN(map, header_map_into_py(core::http::HeaderMap()));
  using core::http1::Leftover;
  using Head = std::remove_cvref_t<decltype(**Receive(std::declval<core::http1::Codec&>(),
                                                      std::string_view(), Leftover::Borrow))>;
  Ref released;  // the bytes object the codec no longer views, dropped after the lock
  CodecState& st = state_of<CodecState>(self);
  WENDREL_LOCK(guard, st.lock);
  // The result stays where the parser built it; only the lock's scope ends.
  auto received = Receive(st.codec, data.value(), Leftover::Borrow);
  // A call appends to what the buffer holds, copying any view it had, so a
  // view now is of this call's bytes. Only a new reference is taken under
  // the lock.
  released =
      std::exchange(st.borrowed, st.codec.read_buf.is_borrowed() ? Ref::borrow(data_arg) : Ref());
  guard.unlock();
  if (!received) return fail(h1_value_error(malformed, core::http1::parse_debug(received.error())));
  if (!*received) return Ref::borrow(Py_None);
  Head& head = **received;
  state_of<HeaderMapState>(map.get()).fill(std::move(head.headers));
  static_assert(std::is_nothrow_constructible_v<State, Head&&, Ref&&>);
  State& state = state_of<State>(event.get());
  std::destroy_at(&state);  // the empty state the event was made with
  std::construct_at(&state, std::move(head), std::move(map));
  return event;
}

}  // namespace wendrel::binding
