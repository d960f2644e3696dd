/*
 * Binds Python call arguments to a fixed list of named parameters, in both the vectorcall form (an
 * argument array plus a tuple of keyword names) and the tuple-and-dict form. The constructor
 * interns each name once, so index_of can match most keywords by pointer before comparing text.
 * Each bind first rejects surplus positionals and fills slots in order. It then places each
 * keyword through keyword_slot, which raises TypeError for a non-string, unknown or duplicate
 * name. Last, check_complete raises one TypeError listing every slot still empty.
 */
#include "binding/arguments.hpp"

#include <algorithm>
#include <cstring>

#include "binding/errors.hpp"
#include "messages.hpp"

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
        // A null entry is still pushed, so interned_ stays index-aligned with names_; a null never
        // matches a name by pointer.
        interned_.push_back(text);
    }
}

bool Parameters::bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                      std::span<PyObject*> out) const {
    if (!check_positional(nargs)) return false;
    std::copy_n(args, nargs, out.begin());
    // Slots past the positionals start null, so given() tells filled slots from unfilled ones.
    std::fill(out.begin() + nargs, out.end(), nullptr);
    auto given = [&](std::size_t index) { return out[index] != nullptr; };
    if (kwnames) {
        Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t i = 0; i < count; ++i) {
            std::ptrdiff_t index = keyword_slot(PyTuple_GET_ITEM(kwnames, i), given);
            if (index < 0) return false;
            // Keyword values follow the positionals in args, in the order of kwnames.
            out[index] = args[nargs + i];
        }
    }
    // When every slot was filled positionally, any keyword would already have failed as a
    // duplicate, so the completeness scan is skipped.
    return nargs == static_cast<Py_ssize_t>(size()) || check_complete(given);
}

bool Parameters::bind(PyObject* args, PyObject* kwargs, std::span<Ref> out) const {
    Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    if (!check_positional(nargs)) return false;
    for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = Ref::borrow(PyTuple_GET_ITEM(args, i));
    // Resetting these slots keeps values left in out from an earlier call from counting as given.
    for (std::size_t i = nargs; i < out.size(); ++i) out[i] = Ref();
    auto given = [&](std::size_t index) { return static_cast<bool>(out[index]); };
    if (kwargs) {
        PyObject* name = nullptr;
        PyObject* value = nullptr;
        Py_ssize_t position = 0;
        while (PyDict_Next(kwargs, &position, &name, &value)) {
            std::ptrdiff_t index = keyword_slot(name, given);
            if (index < 0) return false;
            out[index] = Ref::borrow(value);
        }
    }
    return check_complete(given);
}

bool Parameters::check_positional(Py_ssize_t nargs) const {
    if (nargs <= static_cast<Py_ssize_t>(size())) return true;
    PyErr_Format(PyExc_TypeError, messages::kTooManyPositional, function_.c_str(),
                 static_cast<Py_ssize_t>(size()), size() == 1 ? "" : "s", nargs);
    return false;
}

std::ptrdiff_t Parameters::index_of(PyObject* name) const {
    for (std::size_t i = 0; i < interned_.size(); ++i) {
        // A name that is the same interned object matches here without any text comparison.
        if (interned_[i] == name) return static_cast<std::ptrdiff_t>(i);
    }
    // Non-str names match nothing; keyword_slot reports them with their own message.
    if (!PyUnicode_Check(name)) return -1;
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (PyUnicode_EqualToUTF8AndSize(name, names_[i].data(), static_cast<Py_ssize_t>(names_[i].size()))) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

// The messages give the name as its characters: '%U' calls no __str__ of a
// str subclass.
template <typename Given>
std::ptrdiff_t Parameters::keyword_slot(PyObject* name, Given given) const {
    std::ptrdiff_t index = index_of(name);
    if (!PyUnicode_Check(name)) {
        PyErr_Format(PyExc_TypeError, messages::kKeywordsNotStrings, function_.c_str());
    } else if (index < 0) {
        PyErr_Format(PyExc_TypeError, messages::kUnexpectedKeyword, function_.c_str(), name);
    } else if (given(static_cast<std::size_t>(index))) {
        PyErr_Format(PyExc_TypeError, messages::kMultipleValues, function_.c_str(), name);
        // A duplicate also returns -1, so the caller stops with the error set; the other error
        // branches already have index -1 from index_of.
        index = -1;
    }
    return index;
}

template <typename Given>
bool Parameters::check_complete(Given given) const {
    std::vector<std::string_view> missing;
    for (std::size_t i = 0; i < size(); ++i) {
        if (!given(i)) missing.push_back(names_[i]);
    }
    if (missing.empty()) return true;
    std::string message = function_;
    message.append(messages::kMissing).append(std::to_string(missing.size())).append(messages::kRequiredPositional);
    if (missing.size() > 1) message += 's';
    message += ": ";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        // Two names give 'a' and 'b'; three give 'a', 'b', and 'c'.
        if (i > 0) message += missing.size() == 2 ? " and " : (i + 1 == missing.size() ? ", and " : ", ");
        message.append("'").append(missing[i]).append("'");
    }
    raise(PyExc_TypeError, message);
    return false;
}

}  // namespace pellacor::binding
