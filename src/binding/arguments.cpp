#include "binding/arguments.hpp"

#include <algorithm>
#include <cstring>

#include "binding/errors.hpp"

namespace pellacor::binding {

Parameters::Parameters(std::string function, std::vector<std::string_view> names)
    : function_(std::move(function)), names_(std::move(names)) {
    interned_.reserve(names_.size());
    for (std::string_view name : names_) {
        PyObject* text = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
        if (text) {
            PyUnicode_InternInPlace(&text);
        } else {
            PyErr_Clear();  // out of memory: the name is then matched by its text only
        }
        interned_.push_back(text);
    }
}

bool Parameters::bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                      std::span<PyObject*> out) const {
    if (!check_positional(nargs)) return false;
    std::copy_n(args, nargs, out.begin());
    std::fill(out.begin() + nargs, out.end(), nullptr);
    if (kwnames) {
        Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t i = 0; i < count; ++i) {
            if (!place_keyword(PyTuple_GET_ITEM(kwnames, i), args[nargs + i], out)) return false;
        }
    }
    return nargs == static_cast<Py_ssize_t>(size()) || check_complete(out);
}

bool Parameters::bind(PyObject* args, PyObject* kwargs, std::span<PyObject*> out) const {
    Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    if (!check_positional(nargs)) return false;
    for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GET_ITEM(args, i);
    std::fill(out.begin() + nargs, out.end(), nullptr);
    if (kwargs) {
        PyObject* name = nullptr;
        PyObject* value = nullptr;
        Py_ssize_t position = 0;
        while (PyDict_Next(kwargs, &position, &name, &value)) {
            if (!place_keyword(name, value, out)) return false;
        }
    }
    return check_complete(out);
}

bool Parameters::check_positional(Py_ssize_t nargs) const {
    if (nargs <= static_cast<Py_ssize_t>(size())) return true;
    PyErr_Format(PyExc_TypeError, "%s() takes %zd positional argument%s but %zd were given", function_.c_str(),
                 static_cast<Py_ssize_t>(size()), size() == 1 ? "" : "s", nargs);
    return false;
}

std::ptrdiff_t Parameters::index_of(PyObject* name) const {
    for (std::size_t i = 0; i < interned_.size(); ++i) {
        if (interned_[i] == name) return static_cast<std::ptrdiff_t>(i);
    }
    if (!PyUnicode_Check(name)) return -1;
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (PyUnicode_EqualToUTF8AndSize(name, names_[i].data(), static_cast<Py_ssize_t>(names_[i].size()))) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

bool Parameters::place_keyword(PyObject* name, PyObject* value, std::span<PyObject*> out) const {
    std::ptrdiff_t index = index_of(name);
    if (index < 0) {
        PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'", function_.c_str(), name);
        return false;
    }
    if (out[index]) {
        PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%S'", function_.c_str(), name);
        return false;
    }
    out[index] = value;
    return true;
}

bool Parameters::check_complete(std::span<PyObject*> out) const {
    std::vector<std::string_view> missing;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (!out[i]) missing.push_back(names_[i]);
    }
    if (missing.empty()) return true;
    std::string message = function_ + "() missing " + std::to_string(missing.size()) + " required positional argument";
    if (missing.size() > 1) message += 's';
    message += ": ";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) message += missing.size() == 2 ? " and " : (i + 1 == missing.size() ? ", and " : ", ");
        message.append("'").append(missing[i]).append("'");
    }
    raise(PyExc_TypeError, message);
    return false;
}

}  // namespace pellacor::binding
