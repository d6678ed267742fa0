#pragma once
// One visitor made of lambdas, one for each alternative of a variant:
//
//   std::visit(Ciascuno{[](const A& a) { ... }, [](const B& b) { ... }}, v);
//
// The deduction guide is spelled out: GCC deduces an aggregate's arguments without one, clang 16
// does not.

namespace qv {

template <class... F>
struct Ciascuno : F... {
  using F::operator()...;
};
template <class... F>
Ciascuno(F...) -> Ciascuno<F...>;

}  // namespace qv
