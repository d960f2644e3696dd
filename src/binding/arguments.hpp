// Matching call arguments to parameters, for functions whose parameters are
// all required and may each be passed by position or by keyword.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "binding/python.hpp"
#include "binding/ref.hpp"

namespace pellacor::binding {

class Parameters {
public:
    // `function` names the function in errors ("Command.login"). The names
    // must outlive the object. Needs the interpreter lock.
    Parameters(std::string function, std::vector<std::string_view> names);

    // Objects of this class live as long as the functions that use them, that
    // is for the rest of the process: the interned names are never released.
    Parameters(const Parameters&) = delete;
    Parameters& operator=(const Parameters&) = delete;

    std::size_t size() const { return names_.size(); }

    // Fills `out` (one slot per parameter) with borrowed references to the
    // arguments of a vectorcall. False with TypeError set on a missing,
    // surplus or repeated argument or an unknown keyword.
    bool bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, std::span<PyObject*> out) const;

    // The same for a call with an argument tuple and a keyword dictionary,
    // with new references: the dictionary belongs to the call, and Python
    // code run while an argument is converted can reach it (through the
    // collector's list of objects) and empty it.
    bool bind(PyObject* args, PyObject* kwargs, std::span<Ref> out) const;

private:
    bool check_positional(Py_ssize_t nargs) const;
    // The parameter that keyword `name` stands for; -1, with TypeError set,
    // for an unknown name or one whose parameter `given` already has.
    template <typename Given>
    std::ptrdiff_t keyword_slot(PyObject* name, Given given) const;
    std::ptrdiff_t index_of(PyObject* name) const;
    // False, with TypeError naming the parameters that `given` lacks.
    template <typename Given>
    bool check_complete(Given given) const;

    std::string function_;
    std::vector<std::string_view> names_;
    std::vector<PyObject*> interned_;
};

}  // namespace pellacor::binding
