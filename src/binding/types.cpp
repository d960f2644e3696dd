/*
 * Builds immutable heap types from a TypeShape and a slot list: create_type adds the doc slot and
 * the terminating slot, names the type under builtins and keeps each string the type points to in
 * a store that lasts for the process. The helpers supply a tp_new that refuses construction, a
 * tp_dealloc for plain-data instances, class attributes written before the class is shown, and
 * docs with a text signature.
 */
#include "binding/types.hpp"

#include <deque>

#include "binding/entry.hpp"
#include "binding/errors.hpp"
#include "messages.hpp"

namespace pellacor::binding {
namespace {

PyObject* refuse_construction(PyTypeObject* type, PyObject*, PyObject*) {
    std::string message(messages::kNoConstructor);
    return raise(PyExc_TypeError, message.append(class_name(type)));
}

}  // namespace

const char* keep(std::string text) {
    // A deque does not move its strings when it grows, so the c_str pointers handed out earlier
    // stay valid.
    static auto& kept = *new std::deque<std::string>;  // never freed: the types point into it
    return kept.emplace_back(std::move(text)).c_str();
}

std::string signature_doc(std::string_view name, const std::vector<std::string_view>& parameters,
                          std::string_view self_parameter) {
    std::string doc(name);
    doc += '(';
    doc += self_parameter;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        // A comma goes before each parameter but the first, and before the first too when a self
        // parameter opened the list: ("f", {"a", "b"}, "$self") gives "f($self, a, b)\n--\n\n".
        if (i > 0 || !self_parameter.empty()) doc += ", ";
        doc += parameters[i];
    }
    doc += ")\n--\n\n";
    return doc;
}

PyObject* create_type(const TypeShape& shape, std::vector<PyType_Slot> slots) {
    std::string doc(shape.doc);
    slots.push_back({Py_tp_doc, const_cast<char*>(keep(std::move(doc)))});
    slots.push_back({0, nullptr});
    unsigned int flags =
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | (shape.subclassable ? Py_TPFLAGS_BASETYPE : 0);
    PyType_Spec spec{
        .name = keep("builtins." + std::string(shape.name)),
        .basicsize = static_cast<int>(shape.basic_size),
        .itemsize = static_cast<int>(shape.item_size),
        .flags = flags,
        .slots = slots.data(),
    };
    return PyType_FromMetaclass(nullptr, nullptr, &spec, reinterpret_cast<PyObject*>(shape.base));
}

bool add_class_attribute(PyObject* type, const char* name, PyObject* value) {
    auto* type_object = reinterpret_cast<PyTypeObject*>(type);
    if (PyDict_SetItemString(type_object->tp_dict, name, value) < 0) return false;
    PyType_Modified(type_object);
    return true;
}

PyObject* no_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return entry<refuse_construction>(type, args, kwargs);
}

void dealloc_plain(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    // The instance held a reference to its heap type, released only after its memory is freed.
    Py_DECREF(type);
}

}  // namespace pellacor::binding
