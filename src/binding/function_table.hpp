// C functions made per row of a table: the C API calls a function with no
// context, so each row gets its own instance of a function template.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "binding/python.hpp"

namespace pellacor::binding {

// Any C function pointer in the form a PyMethodDef stores it.
template <typename Function>
PyCFunction as_cfunction(Function* function) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// { make(integral_constant<0>), ..., make(integral_constant<Count - 1>) }
template <std::size_t Count, typename Make>
auto per_row(Make make) {
    return [&]<std::size_t... rows>(std::index_sequence<rows...>) {
        return std::array{make(std::integral_constant<std::size_t, rows>{})...};
    }(std::make_index_sequence<Count>{});
}

}  // namespace pellacor::binding
