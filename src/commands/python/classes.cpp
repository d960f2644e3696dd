#include "commands/python/classes.hpp"

#include <array>
#include <string>

#include "binding/arguments.hpp"
#include "binding/entry.hpp"
#include "binding/errors.hpp"
#include "binding/function_table.hpp"
#include "binding/ref.hpp"
#include "binding/types.hpp"
#include "commands/python/fields.hpp"
#include "commands/python/functions.hpp"
#include "messages.hpp"
#include "python/process.hpp"
#include "reused_buffer.hpp"

namespace pellacor::commands::python {
namespace {

using binding::Ref;
using pellacor::python::process;

// Instances of the variant classes and of the record classes hold one
// command, in the bytes after the object's header: the fixed part of its
// row's layout (in the class's basic size), then its texts (the object's
// items, one byte each). A command and its record are laid out alike, so
// copying one into the other is copying the bytes.
constexpr std::size_t kCommandOffset = sizeof(PyVarObject);
static_assert(kCommandOffset % alignof(std::uint64_t) == 0);

std::byte* bytes_of(PyObject* object) { return reinterpret_cast<std::byte*>(object) + kCommandOffset; }

CommandView command_of(PyObject* object) { return CommandView(bytes_of(object)); }

PyTypeObject* as_type(PyObject* object) { return reinterpret_cast<PyTypeObject*>(object); }

std::size_t basic_size(CommandId id) { return kCommandOffset + layout_of(id).fixed_size; }

// A new object of `type`, a class of row `id`, with room for `text_size`
// bytes of texts; its command is for the caller to write. No class of a
// command is collected by the garbage collector, and none needs its bytes
// cleared first.
PyObject* allocate(PyObject* type, CommandId id, std::size_t text_size) {
    void* memory = PyObject_Malloc(basic_size(id) + text_size);
    if (!memory) return PyErr_NoMemory();
    auto* object = reinterpret_cast<PyVarObject*>(memory);
    PyObject_InitVar(object, as_type(type), static_cast<Py_ssize_t>(text_size));
    return reinterpret_cast<PyObject*>(object);
}

// A new object of `type` holding a copy of the command held by `source`.
PyObject* copy_into(PyObject* type, PyObject* source) {
    CommandView command = command_of(source);
    const std::size_t text_size = static_cast<std::size_t>(Py_SIZE(source));
    PyObject* object = allocate(type, command.id(), text_size);
    if (object) std::memcpy(bytes_of(object), command.fixed(), layout_of(command.id()).fixed_size + text_size);
    return object;
}

template <CommandId id>
PyObject* new_command(const Draft& draft) {
    const std::size_t text_size = commands::text_size<id>(draft);
    PyObject* object = allocate(process().variant_classes[id], id, text_size);
    if (object) write_command<id>(draft, bytes_of(object));
    return object;
}

// A class whose instances hold a command of row `id`.
PyObject* create_holder_class(CommandId id, binding::TypeShape shape, std::vector<PyType_Slot> slots) {
    shape.basic_size = basic_size(id);
    shape.item_size = 1;
    slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(binding::dealloc_plain)});
    return binding::create_type(shape, std::move(slots));
}

// ---- Record classes ----

PyObject* record_class(CommandId id) {
    PyObject*& slot = process().record_classes[id];
    if (!slot) {
        slot = create_holder_class(id, {.name = row_of(id).keyword, .basic_size = 0},
                                   {{Py_tp_new, reinterpret_cast<void*>(binding::no_constructor)}});
    }
    return slot;
}

PyObject* new_record(PyObject* command) {
    PyObject* type = record_class(command_of(command).id());
    return type ? copy_into(type, command) : nullptr;
}

// ---- Variant classes ----

PyObject* variant_record(PyObject* self, void*) { return new_record(self); }

Py_ssize_t variant_length(PyObject*) { return 1; }

PyObject* variant_item(PyObject* self, PyObject* index) {
    auto position = binding::to_integer(index, binding::IntegerWidth::U32, "idx");
    if (!position) return nullptr;
    if (*position != 0) return binding::raise(PyExc_IndexError, messages::kIndexOutOfRange);
    return new_record(self);
}

std::string variant_name(CommandId id) { return "Command_" + std::string(row_of(id).keyword); }

// tp_new of Command_<Name>: each variant class has its own, and none can be
// derived from, so `type` is the class of command `id`.
template <CommandId id>
PyObject* new_variant(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    auto& parameters = process().variant_parameters[id];
    if (!parameters) parameters.emplace(variant_name(id) + ".__new__", std::vector<std::string_view>{"_0"});
    Ref record;
    if (!parameters->bind(args, kwargs, {&record, 1})) return nullptr;
    PyObject* expected = record_class(id);
    if (!expected) return nullptr;
    if (reinterpret_cast<PyObject*>(Py_TYPE(record.get())) != expected) {
        return binding::raise_wrong_type(record.get(), row_of(id).keyword, "_0");
    }
    return copy_into(reinterpret_cast<PyObject*>(type), record.get());
}

newfunc variant_constructor(CommandId id) {
    static const auto constructors = binding::per_row<kCommandCount>([](auto row) {
        return binding::entry<&new_variant<static_cast<CommandId>(decltype(row)::value)>>;
    });
    return constructors[id];
}

PyGetSetDef kVariantGetSet[] = {
    {"_0", binding::entry<variant_record>, nullptr, nullptr, nullptr},
    {},
};

Ref create_variant_class(CommandId id, PyObject* command_class) {
    std::string name = variant_name(id);
    Ref variant = Ref::steal(create_holder_class(
        id, {.name = name, .basic_size = 0, .base = as_type(command_class), .doc = name + "(_0)\n--\n\n"},
        {{Py_tp_new, reinterpret_cast<void*>(variant_constructor(id))},
         {Py_tp_getset, kVariantGetSet},
         {Py_mp_length, reinterpret_cast<void*>(variant_length)},
         {Py_mp_subscript, reinterpret_cast<void*>(binding::entry<variant_item>)}}));
    if (!variant) return variant;
    Ref match_args = Ref::steal(Py_BuildValue("(s)", "_0"));
    if (!match_args || !binding::add_class_attribute(variant.get(), "__match_args__", match_args.get())) return {};
    return variant;
}

// ---- Static constructors ----

struct StaticConstructors {
    static constexpr std::string_view owner = "Command";
    static constexpr auto parameters = &pellacor::python::ProcessObjects::constructor_parameters;
    static constexpr std::string_view self_parameter = {};
    static constexpr int flags = METH_STATIC;
    static constexpr std::string_view name(const CommandRow& row) { return row.constructor; }
    static constexpr bool takes_arguments(const CommandRow& row) { return row.field_count > 0; }

    template <CommandId id>
    static PyObject* call(PyObject*, std::span<PyObject* const> arguments) {
        Draft draft(id);
        if (!convert_fields<id>(arguments, draft)) return nullptr;
        return new_command<id>(draft);
    }
};

bool add_static_constructor(PyObject* command_class, CommandId id) {
    PyMethodDef& def = process().constructor_defs[id];  // the function points to it for ever
    def = CommandFunctions<StaticConstructors>::def(id);
    const CommandRow& row = row_of(id);
    Ref function = Ref::steal(PyCFunction_NewEx(&def, command_class, nullptr));
    Ref method = Ref::steal(function ? PyStaticMethod_New(function.get()) : nullptr);
    return method && binding::add_class_attribute(command_class, row.constructor.data(), method.get());
}

// ---- Command ----

// An ASCII line is written straight into the new str; any other is decoded
// from the line buffer, to be a str of the kind its characters need.
PyObject* command_str(PyObject* self) {
    CommandView command = command_of(self);
    if (auto refused = refusal(command)) return binding::raise(PyExc_ValueError, describe(*refused));
    if (ascii_in(command.fixed())) {
        const std::size_t size = line_size(command);
        PyObject* line = PyUnicode_New(static_cast<Py_ssize_t>(size), 127);
        if (line) write_line(command, reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(line)));
        return line;
    }
    auto line = render_line(command);
    return line ? PyUnicode_DecodeUTF8(line->data(), static_cast<Py_ssize_t>(line->size()), nullptr) : nullptr;
}

// Command, then its variant classes as class attributes, then its static
// constructors, one of each per command, in that order of members.
PyObject* create_command_class() {
    Ref command = Ref::steal(binding::create_type(
        {.name = "Command", .basic_size = kCommandOffset, .subclassable = true},
        {{Py_tp_new, reinterpret_cast<void*>(binding::no_constructor)},
         {Py_tp_dealloc, reinterpret_cast<void*>(binding::dealloc_plain)},
         {Py_tp_str, reinterpret_cast<void*>(binding::entry<command_str>)}}));
    if (!command) return nullptr;
    std::array<Ref, kCommandCount> variants;
    for (CommandId id = 0; id < kCommandCount; ++id) {
        variants[id] = create_variant_class(id, command.get());
        const char* name = row_of(id).keyword.data();
        if (!variants[id] || !binding::add_class_attribute(command.get(), name, variants[id].get())) return nullptr;
    }
    for (CommandId id = 0; id < kCommandCount; ++id) {
        process().variant_classes[id] = variants[id].release();
        if (!add_static_constructor(command.get(), id)) return nullptr;
    }
    return command.release();
}

}  // namespace

PyObject* command_class() {
    PyObject*& slot = process().command_class;
    if (!slot) slot = create_command_class();
    return slot;
}

std::vector<std::string_view> field_names(const CommandRow& row) {
    std::vector<std::string_view> names;
    for (const Field& field : row.fields()) names.push_back(field.name);
    return names;
}

std::optional<CommandView> command_in(PyObject* object, std::string_view argument) {
    PyObject* type = command_class();
    if (!type) return std::nullopt;
    if (!PyObject_TypeCheck(object, as_type(type))) {
        binding::raise_wrong_type(object, "Command", argument);
        return std::nullopt;
    }
    return command_of(object);
}

std::string& line_buffer() {
    std::string& line = process().line_buffer;
    reset_buffer(line);
    return line;
}

std::nullptr_t raise_refusal(const LineBreak& refusal) { return binding::raise(PyExc_ValueError, describe(refusal)); }

std::string* render_line(CommandView command) {
    std::string& line = line_buffer();
    if (auto refused = append_line(command, line, kTagRoom)) return raise_refusal(*refused);
    return &line;
}

}  // namespace pellacor::commands::python
