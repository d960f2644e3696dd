/*
 * Builds the Python classes for commands: Command, one Command_<keyword> subclass per command, and
 * one record class per command, whose instances all embed a Command after the object header. The
 * classes are created on the first call to command_class and kept for the rest of the process,
 * while record classes are made on first use. Static constructors convert Python arguments field
 * by field into a Command built inside a new variant instance. str() and render_line turn a
 * command back into its protocol line through one shared buffer.
 */
#include "commands/python_commands.hpp"

#include <array>
#include <memory>
#include <string>

#include "binding/arguments.hpp"
#include "binding/convert.hpp"
#include "binding/entry.hpp"
#include "binding/errors.hpp"
#include "binding/function_table.hpp"
#include "binding/ref.hpp"
#include "binding/types.hpp"
#include "commands/python_command_functions.hpp"
#include "commands/render.hpp"
#include "python_constants.hpp"
#include "python_value_classes.hpp"
#include "reused_buffer.hpp"

namespace pellacor::commands::python {
namespace {

using binding::Ref;

// Instances of Command, of the variant classes and of the record classes all
// hold one command: the variant's, or the record of that command.
struct CommandObject {
    // The Command is constructed in place by new_holder and destroyed by dealloc_holder, so every
    // type of this basic size pairs the two.
    PyObject_HEAD
    Command command;
};

// Valid only for instances of the classes made here; command_in checks the type before using it.
Command& command_of(PyObject* object) { return reinterpret_cast<CommandObject*>(object)->command; }

PyTypeObject* as_type(PyObject* object) { return reinterpret_cast<PyTypeObject*>(object); }

// Strong references indexed by CommandId; a null slot means not yet created, or creation failed
// and will be tried again.
struct Classes {
    PyObject* command = nullptr;
    std::array<PyObject*, kCommandCount> variants{};
    std::array<PyObject*, kCommandCount> records{};
};

Classes& classes() {
    static auto& instance = *new Classes;  // the classes live for the rest of the process
    return instance;
}

// A new object of `type` whose command is made from `arguments`.
template <typename... Arguments>
PyObject* new_holder(PyObject* type, Arguments&&... arguments) {
    // When tp_alloc fails no Command is constructed and the null is passed on to the caller.
    PyObject* object = as_type(type)->tp_alloc(as_type(type), 0);
    if (object) std::construct_at(&command_of(object), std::forward<Arguments>(arguments)...);
    return object;
}

// Destroys the embedded Command before freeing the memory, the reverse of new_holder.
void dealloc_holder(PyObject* self) {
    std::destroy_at(&command_of(self));
    binding::dealloc_plain(self);
}

// ---- Field conversion ----

template <typename Number>
std::optional<std::int64_t> widened(std::optional<Number> number) {
    if (!number) return std::nullopt;
    return static_cast<std::int64_t>(*number);
}

// The number that stands for the argument of a field that is not text.
std::optional<std::int64_t> to_number(const Field& field, PyObject* argument) {
    // Booleans, value classes and constants each have their own converter; the result is widened
    // so that every non-text field holds one number type.
    if (field.type == FieldType::Bool) return widened(binding::to_bool(argument, field.name));
    if (auto which = value_class_of(field.type)) {
        return widened(pellacor::python::value_of(*which, argument, field.name));
    }
    if (auto kind = constant_kind(field.type)) {
        return widened(pellacor::python::constant_of(*kind, argument, field.name));
    }
    return binding::to_integer(argument, *integer_width(field.type), field.name);
}

bool convert_field(const Field& field, PyObject* argument, FieldValue& value) {
    // None for an optional field either leaves the value absent or sets the default from
    // when_none; for any other field None goes on to conversion like any argument.
    if (argument == Py_None && field.accepts_none()) {
        if (field.when_none) value = *field.when_none;
        return true;
    }
    if (field.type == FieldType::Text) {
        auto text = binding::to_text(argument, field.name);
        if (text) value.emplace<std::string>(*text);
        return text.has_value();
    }
    auto number = to_number(field, argument);
    if (number) value = *number;
    return number.has_value();
}

// ---- Record classes ----

PyObject* record_class(CommandId id) {
    // A failed creation leaves the slot null, so the next record of this command tries again.
    PyObject*& slot = classes().records[id];
    if (!slot) {
        // Records cannot be built from Python; they only come out of variants, as copies of the
        // variant's command.
        slot = binding::create_type({.name = spec_of(id).keyword, .basic_size = sizeof(CommandObject)},
                                    {{Py_tp_new, reinterpret_cast<void*>(binding::no_constructor)},
                                     {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_holder)}});
    }
    return slot;
}

PyObject* new_record(const Command& command) {
    PyObject* type = record_class(command.id());
    return type ? new_holder(type, command) : nullptr;
}

// ---- Variant classes ----

PyObject* variant_record(PyObject* self, void*) { return new_record(command_of(self)); }

Py_ssize_t variant_length(PyObject*) { return 1; }

// With variant_length this makes v[0] return the record, like a one-element tuple: the index is
// read as an unsigned 32-bit number, and only 0 is in range, so v[1] raises IndexError, while each
// v[0] gives a new record object.
PyObject* variant_item(PyObject* self, PyObject* index) {
    auto position = binding::to_integer(index, binding::IntegerWidth::U32, "idx");
    if (!position) return nullptr;
    if (*position != 0) return binding::raise(PyExc_IndexError, "tuple index out of range");
    return new_record(command_of(self));
}

std::string variant_name(CommandId id) { return "Command_" + std::string(spec_of(id).keyword); }

// tp_new of Command_<Name>: each variant class has its own, and none can be
// derived from, so `type` is the class of command `id`.
template <CommandId id>
PyObject* new_variant(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    // Parsed once per command and never freed: a single parameter _0, given by position or
    // keyword.
    static const auto& parameters = *new binding::Parameters(variant_name(id) + ".__new__", {"_0"});
    Ref record;
    if (!parameters.bind(args, kwargs, {&record, 1})) return nullptr;
    PyObject* expected = record_class(id);
    if (!expected) return nullptr;
    // An exact type match, so a record of another command is refused with a TypeError naming _0.
    if (reinterpret_cast<PyObject*>(Py_TYPE(record.get())) != expected) {
        return binding::raise_wrong_type(record.get(), spec_of(id).keyword, "_0");
    }
    return new_holder(reinterpret_cast<PyObject*>(type), command_of(record.get()));
}

newfunc variant_constructor(CommandId id) {
    // One constructor per command, instantiated per row, because tp_new receives no command id.
    static const auto constructors = binding::per_row<kCommandCount>([](auto row) {
        return binding::entry<&new_variant<static_cast<CommandId>(decltype(row)::value)>>;
    });
    return constructors[id];
}

// _0 gives the variant's record; the empty entry ends the array.
PyGetSetDef kVariantGetSet[] = {
    {"_0", binding::entry<variant_record>, nullptr, nullptr, nullptr},
    {},
};

Ref create_variant_class(CommandId id, PyObject* command_class) {
    std::string name = variant_name(id);
    // The doc's first line, the signature followed by a line of --, is what Python reads as the
    // text signature.
    Ref variant = Ref::steal(binding::create_type(
        {.name = name, .basic_size = sizeof(CommandObject), .base = as_type(command_class),
         .doc = name + "(_0)\n--\n\n"},
        {{Py_tp_new, reinterpret_cast<void*>(variant_constructor(id))},
         {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_holder)},
         {Py_tp_getset, kVariantGetSet},
         {Py_mp_length, reinterpret_cast<void*>(variant_length)},
         {Py_mp_subscript, reinterpret_cast<void*>(binding::entry<variant_item>)}}));
    if (!variant) return variant;
    // __match_args__ set to ("_0",) lets a class pattern take the record by position.
    Ref match_args = Ref::steal(Py_BuildValue("(s)", "_0"));
    if (!match_args || !binding::add_class_attribute(variant.get(), "__match_args__", match_args.get())) return {};
    return variant;
}

// ---- Static constructors ----

struct StaticConstructors {
    // The Kind for CommandFunctions: static methods of Command named by each spec's constructor,
    // taking arguments only when the command has fields.
    static constexpr std::string_view owner = "Command";
    static constexpr std::string_view self_parameter = {};
    static constexpr int flags = METH_STATIC;
    static constexpr std::string_view name(const CommandSpec& spec) { return spec.constructor; }
    static constexpr bool takes_arguments(const CommandSpec& spec) { return spec.field_count > 0; }

    static PyObject* call(CommandId id, PyObject*, std::span<PyObject* const> arguments) {
        // On a conversion error the Ref drops the object, and dealloc_holder destroys the partly
        // filled command.
        Ref object = Ref::steal(new_holder(classes().variants[id], id));  // filled in place
        if (!object || !convert_fields(arguments, command_of(object.get()))) return nullptr;
        return object.release();
    }
};

bool add_static_constructor(PyObject* command_class, CommandId id) {
    static auto& defs = *new std::array<PyMethodDef, kCommandCount>;  // referenced by the functions for ever
    defs[id] = CommandFunctions<StaticConstructors>::def(id);
    const CommandSpec& spec = spec_of(id);
    // The function's self is the Command class; the staticmethod wrapper keeps it unbound when
    // read from the class or an instance.
    Ref function = Ref::steal(PyCFunction_NewEx(&defs[id], command_class, nullptr));
    Ref method = Ref::steal(function ? PyStaticMethod_New(function.get()) : nullptr);
    return method && binding::add_class_attribute(command_class, spec.constructor.data(), method.get());
}

// ---- Command ----

PyObject* command_str(PyObject* self) {
    // A refused line leaves the ValueError from render_line set; the line is decoded at once,
    // before the shared buffer can be reused.
    auto line = render_line(command_of(self));
    return line ? PyUnicode_DecodeUTF8(line->data(), static_cast<Py_ssize_t>(line->size()), nullptr) : nullptr;
}

// Command, then its variant classes as class attributes, then its static
// constructors, one of each per command, in that order of members.
PyObject* create_command_class() {
    // Command itself cannot be instantiated; its instances are the variants made by the static
    // constructors.
    Ref command = Ref::steal(binding::create_type(
        {.name = "Command", .basic_size = sizeof(CommandObject), .subclassable = true},
        {{Py_tp_new, reinterpret_cast<void*>(binding::no_constructor)},
         {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_holder)},
         {Py_tp_str, reinterpret_cast<void*>(binding::entry<command_str>)}}));
    if (!command) return nullptr;
    std::array<Ref, kCommandCount> variants;
    // Every variant is made and attached first, and only once all have succeeded are they moved
    // into classes(), which the static constructors read.
    for (CommandId id = 0; id < kCommandCount; ++id) {
        variants[id] = create_variant_class(id, command.get());
        const char* name = spec_of(id).keyword.data();
        if (!variants[id] || !binding::add_class_attribute(command.get(), name, variants[id].get())) return nullptr;
    }
    for (CommandId id = 0; id < kCommandCount; ++id) {
        // The table takes over the local strong reference, while the class attribute holds its
        // own.
        classes().variants[id] = variants[id].release();
        if (!add_static_constructor(command.get(), id)) return nullptr;
    }
    return command.release();
}

}  // namespace

PyObject* command_class() {
    PyObject*& slot = classes().command;
    // Null on failure with an exception set, and the next call tries again.
    if (!slot) slot = create_command_class();
    return slot;
}

std::vector<std::string_view> field_names(const CommandSpec& spec) {
    std::vector<std::string_view> names;
    for (const Field& field : spec.fields()) names.push_back(field.name);
    return names;
}

bool convert_fields(std::span<PyObject* const> arguments, Command& command) {
    const auto fields = command.spec().fields();
    // arguments must hold one entry per field; conversion stops at the first refused one, leaving
    // the earlier fields converted.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!convert_field(fields[i], arguments[i], command[i])) return false;
    }
    return true;
}

const Command* command_in(PyObject* object, std::string_view argument) {
    PyObject* type = command_class();
    if (!type) return nullptr;
    // PyObject_TypeCheck also accepts subclasses, so every variant instance passes; the pointer
    // lives as long as the object does.
    if (!PyObject_TypeCheck(object, as_type(type))) return binding::raise_wrong_type(object, "Command", argument);
    return &command_of(object);
}

std::optional<std::string_view> render_line(const Command& command) {
    // One buffer for every thread, guarded by the interpreter lock. Not a
    // thread-local one: a loaded module's are allocated on a thread's first
    // use, and glibc ends the process when that allocation fails.
    static auto& line = *new std::string;  // never freed, like the classes
    // reset_buffer readies the buffer, then append_line writes the line in one growth, with no
    // room after it.
    reset_buffer(line);
    if (auto refusal = append_line(command, line)) {
        // The message names the keyword and the first field whose text holds a line break.
        binding::raise(PyExc_ValueError, describe(*refusal));
        return std::nullopt;
    }
    return line;
}

}  // namespace pellacor::commands::python
