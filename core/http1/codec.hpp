// `Codec`: the protocol state of one HTTP/1 connection, shared by the client
// and server halves of `H1Codec`: the body framing in flight, the request
// method seen last, and the received bytes not yet consumed.
#pragma once

#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "core/base/byte_buf.hpp"
#include "core/base/expected.hpp"
#include "core/http/method.hpp"
#include "core/http1/body_encoder.hpp"
#include "core/http1/tokenizer.hpp"

namespace wendrel::core::http1 {

struct Codec {
  std::optional<Encoder> encoder;
  std::optional<http::Method> req_method;
  ByteBuf read_buf;
  // The tokenizer of the head at the front of `read_buf`. It remembers how
  // far it got, so a head fed in small pieces is read once overall; it is
  // reset whenever the front of the buffer is consumed. Its header slots
  // make it large, so it lives apart from the codec, made on first need.
  std::unique_ptr<HeadTokenizer> tokenizer;
  HeadTokenizer::Mode tokenizer_mode = HeadTokenizer::Mode::Response;

  // Frames one chunk with the encoder in flight.
  Expected<EncodedBuf, EncoderError> encode(std::string_view chunk) noexcept {
    if (!encoder) return unexpected(EncoderError::NoRequestInFlight);
    return encoder->encode(chunk);
  }
  // `encode` in two steps: the piece, then (once its result exists) the
  // change of the encoder.
  Expected<EncodedBuf, EncoderError> frame(std::string_view chunk) const noexcept {
    if (!encoder) return unexpected(EncoderError::NoRequestInFlight);
    return encoder->frame(chunk);
  }
  void advance(std::string_view chunk) noexcept {
    if (encoder) encoder->advance(chunk);
  }
  // The encoder in flight, taken out of the codec.
  std::optional<Encoder> take_encoder() noexcept { return std::exchange(encoder, std::nullopt); }
  bool body_is_eof() const noexcept { return !encoder || encoder->is_eof(); }
  // Drops every received byte (handed to the caller) and what was learnt
  // about them.
  void clear_read_buf() noexcept {
    read_buf.clear();
    if (tokenizer) tokenizer->reset();
  }
  // The tokenizer for heads of `mode`, made (or remade) on first need.
  HeadTokenizer& tokenizer_for(HeadTokenizer::Mode mode) {
    if (!tokenizer || tokenizer_mode != mode) {
      tokenizer = std::make_unique<HeadTokenizer>(mode);
      tokenizer_mode = mode;
    }
    return *tokenizer;
  }
  // The head of `size` bytes at the front of the buffer was used.
  void consume_head(std::size_t size) noexcept {
    read_buf.consume(size);
    tokenizer->reset();
  }
};

// The bytes a head parser reads. While nothing is buffered, a call's bytes
// are tokenized where they lie and only what no head used is copied into
// the read buffer (by `finish`), so a head that arrives whole is never
// copied and a request without a body leaves the buffer untouched. The
// tokenizer works in offsets from the first unparsed byte, so its progress
// stays valid when those bytes move into the buffer.
class HeadSource {
 public:
  HeadSource(Codec& codec, std::string_view data)
      : codec_(codec), direct_(codec.read_buf.empty()), data_(data) {
    if (!direct_) codec_.read_buf.append(data);
  }
  // Undoes the call after running out of memory: the call's bytes leave the
  // buffer again (unless a skipped interim head took some of them), and the
  // tokenizer forgets how far it read them.
  void abandon() noexcept {
    if (codec_.tokenizer) codec_.tokenizer->reset();
    if (!direct_ && data_.size() <= codec_.read_buf.size()) codec_.read_buf.drop_back(data_.size());
  }
  // Runs one head parse over a call's bytes: what no head used stays
  // buffered, and a parse that runs out of memory leaves the codec as the
  // call found it.
  template <class ParseFn>
  static auto run(Codec& codec, std::string_view data, ParseFn&& parse) {
    HeadSource src(codec, data);
    try {
      auto r = parse(src);
      src.finish();
      return r;
    } catch (const std::bad_alloc&) {
      src.abandon();
      throw;
    }
  }
  HeadSource(const HeadSource&) = delete;
  HeadSource& operator=(const HeadSource&) = delete;

  std::string_view view() const noexcept { return direct_ ? data_ : codec_.read_buf.view(); }
  // The head of `size` bytes at the front was used.
  void consume_head(std::size_t size) noexcept {
    if (!direct_) return codec_.consume_head(size);
    data_.remove_prefix(size);
    codec_.tokenizer->reset();
  }
  // Makes room in the read buffer for what follows a head of `head_size`
  // bytes, so that `finish` cannot fail once the head is consumed.
  void reserve_rest(std::size_t head_size) {
    if (direct_) codec_.read_buf.reserve(data_.size() - head_size);
  }
  // Keeps the bytes no head used in the read buffer; call before returning.
  // Running out of memory here forgets how far the tokenizer got, since
  // those bytes never reached the buffer.
  void finish() {
    if (!direct_) return;
    try {
      codec_.read_buf.append(data_);
    } catch (...) {
      if (codec_.tokenizer) codec_.tokenizer->reset();
      throw;
    }
    direct_ = false;
  }

 private:
  Codec& codec_;
  bool direct_;
  std::string_view data_;
};

}  // namespace wendrel::core::http1
