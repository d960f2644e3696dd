/*
 * Builds the Python built-in sum_as_string. The call's arguments are bound by the parameter names
 * of the surface header, and each is converted as a 32-bit unsigned integer. Their wrapped sum is
 * returned as decimal text. new_sum_as_string attaches the method definition to a given module.
 */
#include "python/sum_as_string.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "binding/arguments.hpp"
#include "binding/convert.hpp"
#include "binding/entry.hpp"
#include "binding/function_table.hpp"
#include "binding/ref.hpp"
#include "python/process.hpp"
#include "sum_as_string_surface.hpp"

namespace pellacor::python {
namespace {

PyObject* sum_as_string(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    constexpr auto& names = kSumAsStringParameters;
    auto& parameters = process().sum_as_string_parameters;
    // The binder is built on the first call and kept in process(), so later calls reuse it.
    if (!parameters) parameters.emplace("sum_as_string", std::vector<std::string_view>{std::begin(names), std::end(names)});
    std::array<PyObject*, std::size(names)> bound{};
    // On a failed bind, null goes back to Python straight away; bound holds one slot per name, in
    // the order of kSumAsStringParameters.
    if (!parameters->bind(args, nargs, kwnames, bound)) return nullptr;
    // An empty result from the conversion makes the call return null at once; the parameter name
    // is passed for the conversion's error.
    auto a = binding::to_integer(bound[0], kSumAsStringWidth, names[0]);
    if (!a) return nullptr;
    auto b = binding::to_integer(bound[1], kSumAsStringWidth, names[1]);
    if (!b) return nullptr;
    // For example, 4294967295 and 2 give 1, returned as "1".
    std::uint32_t sum = static_cast<std::uint32_t>(*a) + static_cast<std::uint32_t>(*b);  // wraps modulo 2^32
    std::string text = std::to_string(sum);
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyMethodDef kSumAsString = {"sum_as_string", binding::as_cfunction(binding::entry<sum_as_string>), METH_FASTCALL | METH_KEYWORDS,
                            "sum_as_string(a, b)\n--\n\n"};

}  // namespace

PyObject* new_sum_as_string(PyObject* module) {
    // The module's name object is passed as the function's module name, and a null name makes this
    // return null.
    binding::Ref name = binding::Ref::steal(PyModule_GetNameObject(module));
    return name ? PyCFunction_NewEx(&kSumAsString, module, name.get()) : nullptr;
}

}  // namespace pellacor::python
