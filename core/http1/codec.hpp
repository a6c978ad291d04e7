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

// What a head parse does with the bytes of a call that no head used: copy
// them into the codec, or keep a view of them, when nothing else is
// buffered, for a caller that keeps them alive while
// `read_buf.is_borrowed()` (the body after a head then reaches the caller
// without ever being copied into the codec). A view is kept only of a rest
// that is at least half of the call's bytes, so what the caller keeps alive
// for it is at most twice what is buffered.
enum class Leftover : std::uint8_t { Copy, Borrow };

struct Codec {
  std::optional<Encoder> encoder;
  std::optional<http::Method> req_method;
  InputBuf read_buf;
  // The tokenizer of a head left unfinished at the front of `read_buf`. It
  // remembers how far it got, so a head fed in small pieces is read once
  // overall; it is reset whenever the front of the buffer is consumed, so
  // it is at its start whenever the buffer is empty. Its header slots make
  // it large, so it lives apart from the codec, made only for such a head.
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

// The bytes a head parser reads, and its tokenizer. While nothing is
// buffered, a call's bytes are tokenized where they lie and only what no
// head used is copied into the read buffer (by `finish`), so a head that
// arrives whole is never copied and a request without a body leaves the
// buffer untouched. Such a call tokenizes on the stack: the codec keeps a
// tokenizer only for a head left unfinished (or refused) in the buffer. The
// tokenizer works in offsets from the first unparsed byte, so its progress
// stays valid when those bytes move into the buffer.
class HeadSource {
 public:
  HeadSource(Codec& codec, std::string_view data, Leftover leftover)
      : codec_(codec),
        direct_(codec.read_buf.empty()),
        leftover_(leftover),
        data_(data),
        size_(data.size()) {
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
  static auto run(Codec& codec, std::string_view data, Leftover leftover, ParseFn&& parse) {
    HeadSource src(codec, data, leftover);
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
  // The tokenizer of the head at the front of `view()`.
  HeadTokenizer& tokenizer(HeadTokenizer::Mode mode) {
    if (!direct_) return codec_.tokenizer_for(mode);
    if (!local_ || local_mode_ != mode) {
      local_.emplace(mode);
      local_mode_ = mode;
    }
    local_used_ = true;
    return *local_;
  }
  // The head of `size` bytes at the front was used.
  void consume_head(std::size_t size) noexcept {
    if (!direct_) return codec_.consume_head(size);
    data_.remove_prefix(size);
    local_->reset();
    local_used_ = false;
  }
  // Makes room in the read buffer for what follows a head of `head_size`
  // bytes, so that `finish` cannot fail once the head is consumed.
  void reserve_rest(std::size_t head_size) {
    const std::size_t rest = data_.size() - head_size;
    if (direct_ && !keeps_view(rest)) codec_.read_buf.reserve(rest);
  }
  // Keeps the bytes no head used in the read buffer (or a view of them),
  // with the tokenizer's progress through them; call before returning.
  void finish() {
    if (!direct_) return;
    if (data_.empty()) return;
    if (keeps_view(data_.size())) {
      codec_.read_buf.append_borrowed(data_);
    } else {
      codec_.read_buf.append(data_);
    }
    direct_ = false;
    if (local_used_) keep_tokenizer();
  }

 private:
  bool keeps_view(std::size_t rest) const noexcept {
    return leftover_ == Leftover::Borrow && rest >= size_ - rest;
  }
  // Copies the stack tokenizer's progress into the codec, for the next call
  // to go on from. Without the memory for it, the next call reads the
  // buffered bytes again from their start, to the same verdict.
  void keep_tokenizer() noexcept {
    try {
      if (codec_.tokenizer) {
        *codec_.tokenizer = *local_;
      } else {
        codec_.tokenizer = std::make_unique<HeadTokenizer>(*local_);
      }
      codec_.tokenizer_mode = local_mode_;
    } catch (const std::bad_alloc&) {
      // Nothing kept: the codec has no tokenizer, and makes a fresh one.
    }
  }

  Codec& codec_;
  bool direct_;
  Leftover leftover_;
  std::string_view data_;
  std::size_t size_;  // of the call's bytes
  // The tokenizer of a call whose bytes are read where they lie.
  std::optional<HeadTokenizer> local_;
  HeadTokenizer::Mode local_mode_ = HeadTokenizer::Mode::Response;
  bool local_used_ = false;
};

}  // namespace wendrel::core::http1
