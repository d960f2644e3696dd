#include "binding/convert.hpp"

#include "binding/errors.hpp"
#include "binding/ref.hpp"
#include "messages.hpp"

namespace pellacor::binding {
namespace {

std::nullopt_t raise_out_of_range() {
    raise(PyExc_OverflowError, messages::kIntegerOutOfRange);
    return std::nullopt;
}

// Reads the value through a machine integer first, an unsigned long for the
// unsigned 32-bit width and a long for the others, as the interpreter does: a
// value that does not fit that integer gets the interpreter's own error.
std::optional<std::int64_t> read_in_range(PyObject* integer, IntegerWidth width) {
    static_assert(sizeof(long) == sizeof(std::int64_t), "an LP64 platform");
    std::int64_t value = 0;
    if (width == IntegerWidth::U32) {
        unsigned long wide = PyLong_AsUnsignedLong(integer);
        if (wide == static_cast<unsigned long>(-1) && PyErr_Occurred()) return std::nullopt;
        if (wide > static_cast<unsigned long>(range_of(width).max)) return raise_out_of_range();
        value = static_cast<std::int64_t>(wide);
    } else {
        value = PyLong_AsLong(integer);
        if (value == -1 && PyErr_Occurred()) return std::nullopt;
    }
    IntegerRange range = range_of(width);
    if (value < range.min || value > range.max) return raise_out_of_range();
    return value;
}

// read_in_range, whose error notes the argument and the value it was given.
std::optional<std::int64_t> read_argument(PyObject* integer, IntegerWidth width, std::string_view argument) {
    auto value = read_in_range(integer, width);
    if (!value) [[unlikely]] note_argument(argument, "int", range_of(width), integer);
    return value;
}

// 1 when `type` is named "bool_" or "bool" and its __module__ is the str
// "numpy"; 0 otherwise, a class without a __module__ or with one of another
// type included; -1 with an exception set when looking it up failed.
int is_numpy_boolean(PyTypeObject* type) {
    std::string_view name = class_name(type);
    if (name != "bool_" && name != "bool") return 0;
    Ref held = Ref::borrow(reinterpret_cast<PyObject*>(type));  // the lookup may run code that drops the class
    Ref module = Ref::steal(PyType_GetModuleName(type));
    if (!module) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
        PyErr_Clear();  // no __module__ at all
        return 0;
    }
    return PyUnicode_Check(module.get()) && PyUnicode_EqualToUTF8(module.get(), "numpy");
}

}  // namespace

std::optional<std::int64_t> to_integer(PyObject* object, IntegerWidth width, std::string_view argument) {
    if (PyLong_CheckExact(object)) return read_argument(object, width, argument);
    Ref integer = Ref::steal(PyNumber_Index(object));
    if (!integer) {
        prefix_type_error(argument);
        note_argument(argument, "int", range_of(width));
        return std::nullopt;
    }
    return read_argument(integer.get(), width, argument);
}

std::optional<bool> to_bool(PyObject* object, std::string_view argument) {
    if (object == Py_True) return true;
    if (object == Py_False) return false;
    int numpy = is_numpy_boolean(Py_TYPE(object));
    if (numpy < 0) {
        note_argument(argument, "bool");
        return std::nullopt;
    }
    if (numpy) {
        int truth = PyObject_IsTrue(object);
        if (truth >= 0) return truth == 1;
        prefix_type_error(argument);  // a __bool__ that returned no bool, say
        note_argument(argument, "bool");
        return std::nullopt;
    }
    raise_wrong_type(object, "bool", argument);
    return std::nullopt;
}

std::optional<std::string_view> to_text(PyObject* object, std::string_view argument) {
    if (!PyUnicode_Check(object)) {
        raise_wrong_type(object, "str", argument);
        return std::nullopt;
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
    if (!utf8) return std::nullopt;
    return std::string_view(utf8, static_cast<std::size_t>(size));
}

PyObject* from_unsigned(std::uint64_t value) { return PyLong_FromUnsignedLongLong(value); }

}  // namespace pellacor::binding
