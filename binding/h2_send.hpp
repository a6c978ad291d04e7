// The serializers of H2Codec: the header blocks (HEADERS + CONTINUATION)
// and the control and DATA frames. They live in h2_send.cpp and join the
// class's method table in h2_codec.cpp, in the class's method order.
#pragma once

#include "binding/runtime/python.hpp"

namespace wendrel::binding {

#define WENDREL_H2_SERIALIZER(name) \
  PyObject* name(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)

WENDREL_H2_SERIALIZER(codec_serialize_settings);
WENDREL_H2_SERIALIZER(codec_serialize_settings_ack);
WENDREL_H2_SERIALIZER(codec_serialize_request_headers);
WENDREL_H2_SERIALIZER(codec_serialize_response_headers);
WENDREL_H2_SERIALIZER(codec_serialize_trailers);
WENDREL_H2_SERIALIZER(codec_serialize_data);
WENDREL_H2_SERIALIZER(codec_serialize_window_update);
WENDREL_H2_SERIALIZER(codec_serialize_ping_ack);
WENDREL_H2_SERIALIZER(codec_serialize_ping);
WENDREL_H2_SERIALIZER(codec_serialize_go_away);
WENDREL_H2_SERIALIZER(codec_serialize_rst_stream);

#undef WENDREL_H2_SERIALIZER

}  // namespace wendrel::binding
