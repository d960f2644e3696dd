// The Python functions made per command from its row: the static
// constructors of Command and the convenience methods of PellacorClient. The
// C API calls a function with no context, so each command gets instances of
// its own, and each binds its arguments by keyword with parameters made on
// the first call that needs them and kept with the process's objects
// (python/process.hpp).
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "binding/arguments.hpp"
#include "binding/entry.hpp"
#include "binding/function_table.hpp"
#include "binding/types.hpp"
#include "commands/python/classes.hpp"
#include "python/process.hpp"

namespace pellacor::commands::python {

// `Kind` describes one family of such functions:
//   static constexpr std::string_view owner;     the class, for binding errors
//   static constexpr CommandParameters ProcessObjects::* parameters;  where each
//                                                one's parameters are kept
//   static constexpr std::string_view self_parameter;  "$self" for a method
//   static constexpr int flags;                  METH_STATIC, or 0
//   static constexpr std::string_view name(const CommandRow&);
//   static constexpr bool takes_arguments(const CommandRow&);
//   template <CommandId> static PyObject* call(PyObject* self, std::span<PyObject* const> arguments);
// `call` gets one argument per field when the function takes arguments, and
// none otherwise.
template <typename Kind>
class CommandFunctions {
public:
    // The method definition of the command's function, with its internal
    // documentation: the text signature and no more.
    static PyMethodDef def(CommandId id) {
        static const auto functions = binding::per_row<kCommandCount>([](auto row) {
            constexpr auto id = static_cast<CommandId>(decltype(row)::value);
            if constexpr (Kind::takes_arguments(row_of(id))) {
                return binding::as_cfunction(binding::entry<&with_arguments<id>>);
            } else {
                return binding::as_cfunction(binding::entry<&without_arguments<id>>);
            }
        });
        const CommandRow& row = row_of(id);
        const bool takes_arguments = Kind::takes_arguments(row);
        std::vector<std::string_view> parameters;
        if (takes_arguments) parameters = field_names(row);
        return {Kind::name(row).data(), functions[id],
                Kind::flags | (takes_arguments ? METH_FASTCALL | METH_KEYWORDS : METH_NOARGS),
                binding::keep(binding::signature_doc(Kind::name(row), parameters, Kind::self_parameter))};
    }

private:
    // Every argument given by position, in order, is bound as it stands.
    template <CommandId id>
    static PyObject* with_arguments(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        constexpr std::size_t count = row_of(id).field_count;
        if (!kwnames && nargs == static_cast<Py_ssize_t>(count)) return Kind::template call<id>(self, {args, count});
        return with_arguments_bound<id>(self, args, nargs, kwnames);
    }

    template <CommandId id>
    static PyObject* with_arguments_bound(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                          PyObject* kwnames) {
        auto& parameters = (pellacor::python::process().*Kind::parameters)[id];
        if (!parameters) {
            parameters.emplace(std::string(Kind::owner) + "." + std::string(Kind::name(row_of(id))),
                               field_names(row_of(id)));
        }
        std::array<PyObject*, kMaxFields> bound{};
        std::span<PyObject*> arguments(bound.data(), parameters->size());
        if (!parameters->bind(args, nargs, kwnames, arguments)) return nullptr;
        return Kind::template call<id>(self, arguments);
    }

    template <CommandId id>
    static PyObject* without_arguments(PyObject* self, PyObject*) {
        return Kind::template call<id>(self, {});
    }
};

}  // namespace pellacor::commands::python
