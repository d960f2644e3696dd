#include "binding/errors.hpp"

#include <new>
#include <string>

#include "binding/ref.hpp"
#include "messages.hpp"

namespace pellacor::binding {
namespace {

// "argument '<argument>': "
std::string named(std::string_view argument) {
    std::string text(messages::kArgument);
    return text.append(argument).append(messages::kArgumentEnd);
}

// "0 to 255"
std::string range_text(IntegerRange range) {
    return std::to_string(range.min).append(messages::kRangeTo).append(std::to_string(range.max));
}

// "an int", "a bool", "an ECM"
std::string with_article(std::string_view noun) {
    bool vowel = !noun.empty() && std::string_view("AEIOUaeiou").find(noun.front()) != std::string_view::npos;
    return (vowel ? "an " : "a ") + std::string(noun);
}

// The note's text: "argument 'volume': 256 is not in 0 to 255" when the int
// `value` is given, "argument 'volume': expects an int in 0 to 255" otherwise.
std::string note_text(std::string_view argument, std::string_view expected, std::optional<IntegerRange> range,
                      PyObject* value) {
    std::string text = named(argument);
    if (value && range) {
        Ref digits = Ref::steal(PyObject_Str(value));
        const char* shown = digits ? PyUnicode_AsUTF8(digits.get()) : nullptr;
        if (!shown) PyErr_Clear();  // more digits than the interpreter writes
        std::string_view value_text = shown ? std::string_view(shown) : messages::kNoteSomeValue;
        return text.append(value_text).append(messages::kNoteNotIn).append(range_text(*range));
    }
    text.append(messages::kNoteExpects).append(with_article(expected));
    if (range) text.append(messages::kNoteIn).append(range_text(*range));
    return text;
}

void add_note(PyObject* error, const std::string& text) {
    Ref note = Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    // By its interned name: the interpreter's attribute cache keeps a
    // reference to each name it looks up, and would keep a new one per call.
    Ref method = Ref::steal(note ? PyUnicode_InternFromString("add_note") : nullptr);
    Ref added = Ref::steal(method ? PyObject_CallMethodOneArg(error, method.get(), note.get()) : nullptr);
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
    std::string message = named(argument);
    message.append(messages::kCannotConvertStart).append(type_name(object));
    message.append(messages::kCannotConvert).append(expected).append(messages::kCannotConvertEnd);
    raise(PyExc_TypeError, message);
    note_argument(argument, expected);
    return nullptr;
}

void note_argument(std::string_view argument, std::string_view expected, std::optional<IntegerRange> range,
                   PyObject* value) noexcept {
    Ref error = Ref::steal(PyErr_GetRaisedException());
    if (PyErr_GivenExceptionMatches(error.get(), PyExc_TypeError) ||
        PyErr_GivenExceptionMatches(error.get(), PyExc_OverflowError)) {
        try {
            add_note(error.get(), note_text(argument, expected, range, value));
        } catch (const std::bad_alloc&) {
        }
        PyErr_Clear();  // a note that could not be made or added: the error goes on without it
    }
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
    std::string prefix = named(argument);
    // %U: a message without a UTF-8 form keeps its text.
    Ref message = Ref::steal(PyUnicode_FromFormat("%s%U", prefix.c_str(), text.get()));
    if (message) PyErr_SetObject(PyExc_TypeError, message.get());
}

}  // namespace pellacor::binding
