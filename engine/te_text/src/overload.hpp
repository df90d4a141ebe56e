#pragma once
// Visitor of several lambdas, for the error variants' display texts.

namespace te_text::detail {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace te_text::detail
