// The HTTP/1 classes: H1Codec with its head events, and H1BodyDecoder.
#pragma once

#include <string_view>

#include "binding/runtime/error.hpp"
#include "binding/runtime/lock.hpp"
#include "binding/runtime/types.hpp"
#include "core/http1/body_decoder.hpp"
#include "core/http1/codec.hpp"
#include "core/http1/error.hpp"

namespace wendrel::binding {

// The state of one H1Codec object.
struct CodecState {
  ObjectLock lock;
  core::http1::Codec codec;
};

extern TypeCell h1_codec_type;
extern TypeCell h1_response_head_type;
extern TypeCell h1_request_head_type;
extern TypeCell h1_body_decoder_type;

// H1Codec.receive_head (h1_head.cpp).
PyObject* codec_receive_head(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames);

// H1Codec.receive_request_head and serialize_response (h1_server.cpp).
PyObject* codec_receive_request_head(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames);
PyObject* codec_serialize_response(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames);

// ValueError "malformed HTTP/1 body: <text>".
LazyError malformed_body_error(const core::http1::BodyError& e);

// ValueError "<context><detail>": every wrapped HTTP/1 failure ("malformed
// HTTP/1 response: ...", "invalid url: ...") is built here.
LazyError h1_value_error(std::string_view context, std::string_view detail);

}  // namespace wendrel::binding
