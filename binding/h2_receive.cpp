// H2Codec.receive: the codec's lock is held while the bytes are appended
// and every complete frame is cut, loaded and decoded; the events are made
// into Python objects only after it is released.
#include "binding/exceptions.hpp"
#include "binding/h2_codec.hpp"
#include "binding/h2_events.hpp"
#include "binding/runtime/args.hpp"
#include "binding/runtime/convert.hpp"
#include "core/http2/frame/receive.hpp"

namespace wendrel::binding {
namespace {

constexpr Param kReceiveParams[] = {{"data", true}};
constexpr Signature kReceiveSig{"H2Codec.receive()", kReceiveParams, 1};

}  // namespace

PyObject* h2_codec_receive(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kReceiveSig> argv;
    WENDREL_TRY(parse_args(kReceiveSig, args, nargs, kwnames, argv));
    auto data = to_bytes(argv[0], "data");
    if (!data) return fail(std::move(data).error());
    H2CodecState& st = h2_codec_state(self);
    core::http2::frame::Received received;
    core::Status<core::http2::frame::ConnectionError> status = core::Ok{};
    {
      WENDREL_LOCK(guard, st.lock);
      status = core::http2::frame::receive(st.codec, data.value(), received);
    }
    if (!status) {
      auto& e = status.error();
      return fail(h2_protocol_error(e.reason, std::move(e.message)));
    }
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(received.events.size())));
    if (!list) return fail_fetch();
    Py_ssize_t i = 0;
    for (auto& ev : received.events) {
      auto obj = h2_event_to_py(std::move(ev), received);
      if (!obj) return fail(std::move(obj).error());
      PyList_SET_ITEM(list.get(), i++, std::move(obj).value().release());
    }
    return list;
  });
}

}  // namespace wendrel::binding
