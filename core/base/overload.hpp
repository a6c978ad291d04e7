// One visitor from several lambdas, for std::visit over a variant.
#pragma once

namespace wendrel::core {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace wendrel::core
