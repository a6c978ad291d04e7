// IPv4 and IPv6 address text: the one reader behind bracketed URI hosts and
// the proxy's addresses and networks.
//
// IPv4 is dotted-quad, four decimal numbers of one to three digits up to 255.
// IPv6 is eight groups of one to four hex digits (either case), one run of
// which may be elided by "::", the last two possibly written as an IPv4
// address. Neither form takes brackets, a zone, or anything around it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace wendrel::core {

// `leading_zeros` lets IPv4 numbers carry them ("010"); without it they are
// refused, as resolvers disagree on whether such a number is octal.
std::optional<std::array<std::uint8_t, 4>> parse_ipv4_literal(std::string_view text,
                                                              bool leading_zeros = false) noexcept;

// Network byte order. `leading_zeros` applies to an embedded IPv4 address.
std::optional<std::array<std::uint8_t, 16>> parse_ipv6_literal(std::string_view text,
                                                               bool leading_zeros = false) noexcept;

}  // namespace wendrel::core
