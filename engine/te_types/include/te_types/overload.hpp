#pragma once
// One visitor out of several lambdas, for std::visit over the engine's closed variants.

namespace te_types::overload {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace te_types::overload
