// What the module makes once per process and keeps until the process ends,
// in one place: the interpreter it serves and its root module, its classes,
// the parameters of its functions, the method tables that the interpreter
// keeps pointers into, and the buffer of the rendered lines. Nothing of it is
// ever freed or torn down: an interpreter that ends leaves these objects
// referenced, and the module serves no other interpreter after it.
//
// Every member is used with the interpreter lock held, except the two
// atomics of the module entry. A class is made on first use, and a function's
// parameters on the first call that binds by keyword or checks a record
// (making them all would slow the import down).
#pragma once

#include "binding/python.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binding/arguments.hpp"
#include "commands/command_table.hpp"
#include "constants.hpp"
#include "value_classes.hpp"

namespace pellacor::python {

using CommandParameters = std::array<std::optional<binding::Parameters>, commands::kCommandCount>;

struct ProcessObjects {
    // ---- The module entry ----

    // The identifier of the interpreter that first imported the module.
    std::atomic<std::int64_t> first_interpreter{-1};
    // Set once that interpreter has been finalized.
    std::atomic<bool> interpreter_finalized{false};
    PyObject* root_module = nullptr;  // one reference

    // ---- Classes ----

    PyObject* command_class = nullptr;
    std::array<PyObject*, commands::kCommandCount> variant_classes{};  // Command_<Name>
    std::array<PyObject*, commands::kCommandCount> record_classes{};   // <Name>
    std::array<PyObject*, std::size(kValueClasses)> value_classes{};  // ECM, Channels
    std::array<PyObject*, kConstantKindCount> constant_classes{};
    PyObject* client_class = nullptr;
    PyObject* panic_exception = nullptr;

    // ---- Parameters of functions ----

    std::optional<binding::Parameters> sum_as_string_parameters;
    std::optional<binding::Parameters> client_parameters;  // PellacorClient.__new__
    std::optional<binding::Parameters> send_raw_command_parameters;
    std::optional<binding::Parameters> send_command_parameters;
    CommandParameters variant_parameters;      // Command_<Name>.__new__
    CommandParameters constructor_parameters;  // Command.<constructor>
    CommandParameters method_parameters;       // PellacorClient.<method>

    // ---- Tables that the interpreter points into ----

    std::array<PyMethodDef, commands::kCommandCount> constructor_defs{};
    std::vector<PyMethodDef> client_methods;

    // The buffer of the lines of every thread, guarded by the interpreter
    // lock. Not a thread-local one: a loaded module's are allocated on a
    // thread's first use, and glibc ends the process when that allocation
    // fails.
    std::string line_buffer;
};

namespace process_detail {

// Holds its value from the load of the module on, constant-initialized, and
// never destroys it: threads that outlive the interpreter may still reach it
// while the process exits.
template <typename Value>
union Forever {
    Value value;
    constexpr Forever() : value() {}
    ~Forever() {}
};

inline constinit Forever<ProcessObjects> objects;

}  // namespace process_detail

// The one instance. It needs no guard: it is there before any code runs.
inline ProcessObjects& process() { return process_detail::objects.value; }

}  // namespace pellacor::python
