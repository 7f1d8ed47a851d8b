#pragma once
// The one-word dynamic value. Only the word itself lives here, so that the member tree can store values
// without knowing the value model; what the word means, and how it is released, is the business of the
// dynamic value model (data/dynamic_value.h).

#include <cstdint>

namespace kaldo {

// Pointer-sized unsigned word: 0 is null, odd words are immediate integers, other tags refer to heap
// blocks or objects that the word owns.
using TDynamicValue = std::uintptr_t;

}  // namespace kaldo
