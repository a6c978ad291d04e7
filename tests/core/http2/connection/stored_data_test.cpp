// Large DATA frames that arrive over many calls: `decode_frames` asks for a
// store once a quarter of the frame is buffered, `store_payload` takes it
// (or hands back one that no longer fits), the rest of the frame goes into
// it, and the event hands it back.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/http2/connection/frame_decode.hpp"
#include "tests/core/support/h2_frames.hpp"
#include "tests/core/support/hex.hpp"

namespace wendrel::core::http2::frame {
namespace {

using test::frame_bytes;
using test::from_hex;

// `n` bytes that differ from one position to the next.
std::string pattern(std::size_t n, char salt = 0) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(i * 7 + i / 251 + salt);
  return out;
}

// A DATA frame on stream 1 with END_STREAM; padded with `pad` bytes when
// given.
std::string data_frame(std::string_view data, std::optional<std::uint8_t> pad = std::nullopt) {
  if (!pad) return frame_bytes(FrameKind::Data, flags::kEndStream, 1, data);
  std::string payload(1, static_cast<char>(*pad));
  payload += data;
  payload += std::string(*pad, '\0');
  return frame_bytes(FrameKind::Data, flags::kEndStream | flags::kPadded, 1, payload);
}

// Stores made by the tests, which keep their bytes; a store counts its
// releases.
struct Stores {
  std::vector<std::unique_ptr<std::string>> made;
  static inline int released = 0;

  static void release(void*) noexcept { ++released; }

  PayloadStore make(std::size_t size) {
    made.push_back(std::make_unique<std::string>(size, '?'));
    return PayloadStore(made.back()->data(), size, made.back().get(), &release);
  }
};

// Feeds `data` and, when a store is wanted, gives it one: what a driver does.
Received feed(Codec& c, std::string_view data, Stores* stores = nullptr) {
  Received r;
  EXPECT_TRUE(decode_frames(c, data, r).ok());
  if (r.payload_wanted && stores) {
    PayloadStore back = store_payload(c, *r.payload_wanted, stores->make(r.payload_wanted->size));
    EXPECT_FALSE(back);
  }
  return r;
}

Codec large_frames_codec() {
  Codec c(false);
  c.set_max_recv_frame_size(kMaxPayloadLength);
  return c;
}

TEST(StoredData, WantedOnceAQuarterOfTheFrameIsBuffered) {
  Codec c = large_frames_codec();
  const std::string ping = frame_bytes(FrameKind::Ping, 0, 0, "12345678");
  const std::string wire = ping + data_frame(pattern(8000));
  const std::size_t quarter = ping.size() + kHeadSize + 2000;
  Received r = feed(c, wire.substr(0, quarter - 1));
  EXPECT_EQ(r.events.size(), 1u);
  EXPECT_FALSE(r.payload_wanted);
  r = feed(c, wire.substr(quarter - 1, 1));
  ASSERT_TRUE(r.payload_wanted);
  EXPECT_EQ(r.payload_wanted->frame_at, ping.size());
  EXPECT_EQ(r.payload_wanted->size, 8000u);
  // Not taken: every later call asks again, and the frame still arrives
  // whole from the buffer.
  r = feed(c, wire.substr(quarter, 100));
  EXPECT_TRUE(r.payload_wanted);
  r = feed(c, wire.substr(quarter + 100));
  ASSERT_EQ(r.events.size(), 1u);
  const auto& ev = std::get<DataEvent>(r.events[0]);
  EXPECT_FALSE(ev.stored);
  EXPECT_EQ(r.data(ev), pattern(8000));
}

// The frame cut into pieces of every size from one byte up, the store
// given once it is asked for: the event is the one of the frame in one
// piece, and the bytes buffered are those of the frame so far.
TEST(StoredData, TheRestGoesIntoTheStoreWhereverThePiecesAreCut) {
  for (std::optional<std::uint8_t> pad :
       {std::optional<std::uint8_t>(), std::optional<std::uint8_t>(0),
        std::optional<std::uint8_t>(200)}) {
    const std::string data = pattern(3000, 5);
    const std::string wire = data_frame(data, pad) + frame_bytes(FrameKind::Ping, 0, 0, "abcdefgh");
    for (std::size_t piece : {1u, 7u, 9u, 10u, 333u, 1024u, 3000u}) {
      Codec c = large_frames_codec();
      Stores stores;
      std::vector<Received> got;
      std::size_t fed = 0;
      bool stored_seen = false;
      while (fed < wire.size()) {
        const std::string_view part = std::string_view(wire).substr(fed, piece);
        fed += part.size();
        got.push_back(feed(c, part, &stores));
        if (c.data_in_flight) {
          stored_seen = true;
          EXPECT_EQ(c.buffered(), fed);
          EXPECT_TRUE(c.read_buf.empty());
        }
      }
      // With pieces of a quarter of the frame or less, one ends inside it
      // past its first quarter.
      ASSERT_LE(stores.made.size(), 1u);
      const bool stored = stores.made.size() == 1;
      EXPECT_EQ(stored_seen, stored);
      EXPECT_TRUE(stored || piece > 750) << piece;
      std::vector<std::string> events;
      for (Received& r : got)
        for (const Event& e : r.events) {
          if (const auto* d = std::get_if<DataEvent>(&e)) {
            EXPECT_EQ(d->stored, stored);
            EXPECT_EQ(d->flow_controlled_len, data.size() + (pad ? 1 + *pad : 0));
            EXPECT_TRUE(d->end_stream);
            events.push_back("data " + std::string(r.data(*d)));
          } else {
            events.push_back("ping");
          }
        }
      EXPECT_EQ(events, (std::vector<std::string>{"data " + data, "ping"})) << piece;
      EXPECT_EQ(c.buffered(), 0u);
      // The event's data are the store's own bytes, released with it.
      if (stored) {
        EXPECT_EQ(*stores.made[0], data);
      }
      const int released = Stores::released;
      got.clear();
      EXPECT_EQ(Stores::released, released + (stored ? 1 : 0));
    }
  }
}

TEST(StoredData, AStoreThatNoLongerFitsComesBack) {
  const std::string wire = data_frame(pattern(4000)) + data_frame(pattern(4000, 1));
  Codec c = large_frames_codec();
  Stores stores;
  Received r = feed(c, wire.substr(0, 2000));
  ASSERT_TRUE(r.payload_wanted);
  const PayloadWanted wanted = *r.payload_wanted;
  // A store of another size, or for another frame, comes back untouched.
  PayloadStore back = store_payload(c, wanted, stores.make(wanted.size - 1));
  EXPECT_TRUE(back);
  back = store_payload(c, {wanted.frame_at + 1, wanted.size}, stores.make(wanted.size));
  EXPECT_TRUE(back);
  EXPECT_EQ(c.buffered(), 2000u);
  // The frame is completed meanwhile, from the buffer, and the next one
  // starts: a store for the first one no longer fits.
  r = feed(c, wire.substr(2000, 4009 + 1500));
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.data(std::get<DataEvent>(r.events[0])), pattern(4000));
  back = store_payload(c, wanted, stores.make(wanted.size));
  EXPECT_TRUE(back);
  // One for the second frame fits; a second one does not.
  ASSERT_TRUE(r.payload_wanted);
  const PayloadWanted second = *r.payload_wanted;
  EXPECT_EQ(second.frame_at, 4009u);
  EXPECT_FALSE(store_payload(c, second, stores.make(second.size)));
  EXPECT_TRUE(store_payload(c, second, stores.make(second.size)));
  r = feed(c, wire.substr(2000 + 4009 + 1500));
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_TRUE(std::get<DataEvent>(r.events[0]).stored);
  EXPECT_EQ(r.data(std::get<DataEvent>(r.events[0])), pattern(4000, 1));
}

// Frames that would fail, or are too small to be worth a store, are left
// to the buffer, and fail there as they always did.
TEST(StoredData, OnlyLargeFramesSureToLoadAreStored) {
  struct Case {
    const char* name;
    std::string before;  // fed first, whole
    std::string frame;
    const char* error;  // when the frame is complete; nullptr: an event
  };
  const std::string big(4000, 'x');
  const std::vector<Case> cases = {
      {"small", "", data_frame(std::string(kStoredDataMin - 1, 'x')), nullptr},
      {"small once padded", "", data_frame(std::string(kStoredDataMin - 1, 'x'), 255), nullptr},
      {"stream 0", "", frame_bytes(FrameKind::Data, 0, 0, big),
       "failed to load frame: InvalidStreamId"},
      {"headers pending", frame_bytes(FrameKind::Headers, 0, 1, from_hex("88")), data_frame(big),
       "expected CONTINUATION frame"},
      {"not data", "", frame_bytes(FrameKind::GoAway, 0, 0, big), nullptr},
  };
  for (const Case& k : cases) {
    Codec c = large_frames_codec();
    Received r;
    ASSERT_TRUE(decode_frames(c, k.before, r).ok());
    r = Received();
    ASSERT_TRUE(decode_frames(c, std::string_view(k.frame).substr(0, k.frame.size() - 1), r).ok());
    EXPECT_FALSE(r.payload_wanted) << k.name;
    r = Received();
    auto status = decode_frames(c, std::string_view(k.frame).substr(k.frame.size() - 1), r);
    EXPECT_EQ(status.ok(), k.error == nullptr) << k.name;
    if (!status) {
      EXPECT_EQ(status.error().message, k.error) << k.name;
    }
  }
}

// A frame announced at 16 MiB of which a byte arrives: nothing is asked
// for, and the buffer holds what arrived.
TEST(StoredData, AFrameAnnouncedButNotSentIsNotStored) {
  Codec c = large_frames_codec();
  std::string head(kHeadSize, '\0');
  FrameHead{kMaxPayloadLength, FrameKind::Data, 0, StreamId::from_wire(1)}.encode(
      reinterpret_cast<unsigned char*>(head.data()));
  Received r = feed(c, head + "x");
  EXPECT_FALSE(r.payload_wanted);
  EXPECT_EQ(c.buffered(), kHeadSize + 1);
  r = feed(c, std::string(kMaxPayloadLength / 4 - 2, 'x'));
  EXPECT_FALSE(r.payload_wanted);
  r = feed(c, "x");
  ASSERT_TRUE(r.payload_wanted);
  EXPECT_EQ(r.payload_wanted->size, kMaxPayloadLength);
}

// The limit lowered while a stored frame is in flight: as for a frame in
// the buffer, the error repeats, nothing is lost, and once the limit is
// raised again the frame and what came after it are delivered.
TEST(StoredData, AFrameOverALoweredLimitStays) {
  const std::string data = pattern(20000);
  const std::string ping = frame_bytes(FrameKind::Ping, 0, 0, "12345678");
  const std::string wire = data_frame(data) + ping;
  Codec c = large_frames_codec();
  Stores stores;
  feed(c, wire.substr(0, 10000), &stores);
  ASSERT_TRUE(c.data_in_flight);
  c.set_max_recv_frame_size(kDefaultMaxFrameSize);
  for (std::size_t at : {10000u, 15000u}) {
    Received r;
    auto status = decode_frames(c, wire.substr(at, at == 10000 ? 5000 : std::string::npos), r);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().reason, 6u);
    EXPECT_EQ(c.buffered(), at == 10000 ? 15000 : wire.size());
  }
  c.set_max_recv_frame_size(kMaxPayloadLength);
  Received r = feed(c, "");
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.data(std::get<DataEvent>(r.events[0])), data);
  EXPECT_EQ(r.bytes(std::get<PingEvent>(r.events[1]).data), "12345678");
  EXPECT_EQ(c.buffered(), 0u);
}

// A store is released once, by whoever holds it last: the event's
// `Received`, or the codec when the frame never completes.
TEST(StoredData, AStoreIsReleasedByItsLastHolder) {
  const std::string wire = data_frame(pattern(4000));
  Stores stores;
  const int before = Stores::released;
  {
    Codec c = large_frames_codec();
    Received r = feed(c, wire.substr(0, 2000), &stores);
    ASSERT_TRUE(c.data_in_flight);
  }
  EXPECT_EQ(Stores::released, before + 1);
  Codec c = large_frames_codec();
  {
    feed(c, wire.substr(0, 2000), &stores);
    Received r = feed(c, wire.substr(2000));
    EXPECT_EQ(Stores::released, before + 1);
    // Handed on: the taker owns it now.
    EXPECT_EQ(r.store.take_owner(), stores.made.back().get());
  }
  EXPECT_EQ(Stores::released, before + 1);
  {
    feed(c, wire.substr(0, 2000), &stores);
    Received r = feed(c, wire.substr(2000));
  }
  EXPECT_EQ(Stores::released, before + 2);
  EXPECT_EQ(*stores.made.back(), pattern(4000));
}

}  // namespace
}  // namespace wendrel::core::http2::frame
