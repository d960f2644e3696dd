#include "binding/errors.hpp"

#include <string>

#include "binding/ref.hpp"

namespace pellacor::binding {
namespace {

// "0 to 255"
std::string range_text(IntegerRange range) { return std::to_string(range.min) + " to " + std::to_string(range.max); }

// "an int", "a bool", "an ECM"
std::string with_article(std::string_view noun) {
    bool vowel = !noun.empty() && std::string_view("AEIOUaeiou").find(noun.front()) != std::string_view::npos;
    return (vowel ? "an " : "a ") + std::string(noun);
}

// The note's text after "argument '<argument>': "; nothing, with an
// exception set, when the value has no decimal text.
std::optional<std::string> what_the_argument_takes(std::string_view expected, std::optional<IntegerRange> range,
                                                   PyObject* value) {
    if (value && range) {
        // A value of more digits than the interpreter converts has no text.
        Ref digits = Ref::steal(PyObject_Str(value));
        const char* text = digits ? PyUnicode_AsUTF8(digits.get()) : nullptr;
        if (!text) return std::nullopt;
        return text + (" is not in " + range_text(*range));
    }
    std::string takes = "expects " + with_article(expected);
    if (range) takes += " in " + range_text(*range);
    return takes;
}

}  // namespace

std::nullptr_t raise(PyObject* type, std::string_view message) {
    Ref text = Ref::steal(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
    if (text) PyErr_SetObject(type, text.get());
    return nullptr;
}

std::string_view class_name(PyTypeObject* type) {
    std::string_view name = type->tp_name;
    if (auto dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
    return name;
}

std::nullptr_t raise_wrong_type(PyObject* object, std::string_view expected, std::string_view argument) {
    std::string message = "argument '";
    message.append(argument).append("': '").append(type_name(object));
    message.append("' object cannot be converted to '").append(expected).append("'");
    raise(PyExc_TypeError, message);
    note_argument(argument, expected);
    return nullptr;
}

void note_argument(std::string_view argument, std::string_view expected, std::optional<IntegerRange> range,
                   PyObject* value) {
    Ref error = Ref::steal(PyErr_GetRaisedException());
    if (!PyErr_GivenExceptionMatches(error.get(), PyExc_TypeError) &&
        !PyErr_GivenExceptionMatches(error.get(), PyExc_OverflowError)) {
        PyErr_SetRaisedException(error.release());
        return;
    }
    auto takes = what_the_argument_takes(expected, range, value);
    if (!takes) {
        PyErr_Clear();
        takes = "the value is not in " + range_text(*range);
    }
    std::string text = "argument '";
    text.append(argument).append("': ").append(*takes);
    Ref note = Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    // By its interned name: the interpreter's attribute cache keeps a
    // reference to each name it looks up, and would keep a new one per call.
    Ref method = Ref::steal(note ? PyUnicode_InternFromString("add_note") : nullptr);
    Ref added = Ref::steal(method ? PyObject_CallMethodOneArg(error.get(), method.get(), note.get()) : nullptr);
    if (!added) PyErr_Clear();  // the error goes on without its note
    PyErr_SetRaisedException(error.release());
}

void prefix_type_error(std::string_view argument) {
    Ref error = Ref::steal(PyErr_GetRaisedException());
    if (!PyErr_GivenExceptionMatches(error.get(), PyExc_TypeError)) {
        PyErr_SetRaisedException(error.release());
        return;
    }
    Ref text = Ref::steal(PyObject_Str(error.get()));
    if (!text) return;  // the failure to describe it is the pending error now
    std::string prefix = "argument '";
    prefix.append(argument).append("': ");
    // %U: a message without a UTF-8 form keeps its text.
    Ref message = Ref::steal(PyUnicode_FromFormat("%s%U", prefix.c_str(), text.get()));
    if (message) PyErr_SetObject(PyExc_TypeError, message.get());
}

}  // namespace pellacor::binding
