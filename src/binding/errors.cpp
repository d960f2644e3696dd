#include "binding/errors.hpp"

#include <string>

#include "binding/ref.hpp"

namespace pellacor::binding {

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
    return raise(PyExc_TypeError, message);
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
