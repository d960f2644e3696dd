/* The floor of the build and render figures: CallMake and AudioSend written
 * out by hand in C, as a careful author would without pellacor's table. The
 * same calling convention (METH_FASTCALL | METH_KEYWORDS static methods on a
 * class), the same argument checks, ranges, defaults and None rules, a heap
 * type holding just the fields, and str() by a hand-written formatter with
 * the same line-break refusal. Built by scripts/bench.sh for the benchmarks
 * only; never shipped.
 *
 * Texts are held as references to the str objects (a str cannot refer back,
 * so the types need no garbage collection), and read as UTF-8 when the line
 * is written. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdint.h>
#include <string.h>

/* ---- Arguments ---- */

/* Binds the arguments of a vectorcall to `count` parameters, all required,
 * by position or keyword. */
static int bind(const char *function, PyObject *const *names, Py_ssize_t count, PyObject *const *args,
                Py_ssize_t nargs, PyObject *kwnames, PyObject **out) {
    /* More positional values than parameters is refused before anything is bound, so the copy
       below never reads past `count`. */
    if (nargs > count) {
        PyErr_Format(PyExc_TypeError, "%s() takes %zd positional arguments but %zd were given", function, count,
                     nargs);
        return -1;
    }
    /* Positional values fill the first slots; every later slot starts as NULL, which marks it as
       not yet given for the keyword and missing checks below. */
    for (Py_ssize_t i = 0; i < count; i++) out[i] = i < nargs ? args[i] : NULL;
    if (kwnames) {
        Py_ssize_t given = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < given; k++) {
            PyObject *name = PyTuple_GET_ITEM(kwnames, k);
            Py_ssize_t index = -1;
            /* A pointer comparison is tried first because the parameter names are interned at
               module init, and keyword names in a call usually arrive as the same interned
               objects; the full string comparison below runs only when no pointer matches. */
            for (Py_ssize_t i = 0; i < count && index < 0; i++) {
                if (names[i] == name) index = i;
            }
            for (Py_ssize_t i = 0; i < count && index < 0; i++) {
                if (PyUnicode_Compare(names[i], name) == 0) index = i;
            }
            if (index < 0) {
                PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function, name);
                return -1;
            }
            /* A slot already filled, by position or by an earlier keyword, means the same
               parameter came twice, for example call_make(1, address="a", resource_id=2) fills
               slot 0 from position and again from the keyword. */
            if (out[index]) {
                PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%U'", function, name);
                return -1;
            }
            /* In a vectorcall, keyword values follow the positional ones in `args`, in the order
               of `kwnames`. */
            out[index] = args[nargs + k];
        }
    }
    /* Every parameter is required here; callers express a default by passing None, which the
       converters then treat as absent. */
    for (Py_ssize_t i = 0; i < count; i++) {
        if (!out[i]) {
            PyErr_Format(PyExc_TypeError, "%s() missing required argument '%U'", function, names[i]);
            return -1;
        }
    }
    return 0;
}

/* Rewrites a pending TypeError so its message starts with the argument name; any other pending
   error is left as it is. */
static void prefix_type_error(const char *argument) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
    /* The raised exception is taken off the error indicator, so the PyErr_Format below replaces it
       rather than chaining onto it. */
    PyObject *error = PyErr_GetRaisedException();
    PyObject *text = PyObject_Str(error);
    Py_DECREF(error);
    /* If str() of the exception itself fails, that new error is left set instead of the prefixed
       one, and the caller still returns failure. */
    if (text) {
        PyErr_Format(PyExc_TypeError, "argument '%s': %U", argument, text);
        Py_DECREF(text);
    }
}

/* Always returns -1, so converters can end with `return wrong_type(...)`. */
static int wrong_type(PyObject *object, const char *expected, const char *argument) {
    PyErr_Format(PyExc_TypeError, "argument '%s': '%s' object cannot be converted to '%s'", argument,
                 Py_TYPE(object)->tp_name, expected);
    return -1;
}

static int out_of_range(void) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    return -1;
}

/* An int or an object with __index__, within [low, high]; unsigned 32-bit
 * through an unsigned long, the others through a long. An int is read as it
 * stands. */
static int to_integer(PyObject *object, long long low, long long high, const char *argument, long long *out) {
    /* An exact int skips PyNumber_Index and the extra reference; a subclass of int or an __index__
       object goes through it and is released after reading. */
    int exact = PyLong_CheckExact(object);
    PyObject *integer = exact ? object : PyNumber_Index(object);
    if (!integer) {
        prefix_type_error(argument);
        return -1;
    }
    long long value;
    /* The full unsigned 32-bit range is read as an unsigned long, so values from 2^31 up to
       4294967295 are accepted even where a long has only 32 bits. */
    if (low == 0 && high == 4294967295LL) {
        unsigned long wide = PyLong_AsUnsignedLong(integer);
        value = (long long)wide;
        /* A result above 32 bits that is not the (unsigned long)-1 error marker with an error set
           is refused as out of range; a negative int already raised OverflowError inside
           PyLong_AsUnsignedLong. */
        if (wide > 4294967295UL && !(wide == (unsigned long)-1 && PyErr_Occurred())) {
            out_of_range();
            value = -1;
        }
    } else {
        value = PyLong_AsLong(integer);
    }
    if (!exact) Py_DECREF(integer);
    /* An error from either conversion path, or from the out-of-range branch above, is reported
       here after the temporary index object is released. */
    if (value == -1 && PyErr_Occurred()) return -1;
    /* Range check against the caller's bounds, for example privacy=300 with [0, 255] raises
       OverflowError and leaves *out untouched. */
    if (value < low || value > high) return out_of_range();
    *out = value;
    return 0;
}

/* Exactly a bool, or a boolean scalar of numpy. */
static int to_bool(PyObject *object, const char *argument, int *out) {
    /* Only the two bool singletons pass this check; an int such as 1 or 0 is refused further down. */
    if (object == Py_True || object == Py_False) {
        *out = object == Py_True;
        return 0;
    }
    /* Only the part of tp_name after the last dot is compared, so both a dotted and an undotted
       type name are matched. */
    const char *name = strrchr(Py_TYPE(object)->tp_name, '.');
    name = name ? name + 1 : Py_TYPE(object)->tp_name;
    if (strcmp(name, "bool_") == 0 || strcmp(name, "bool") == 0) {
        PyObject *module = PyType_GetModuleName(Py_TYPE(object));
        int numpy = module && PyUnicode_Check(module) && PyUnicode_EqualToUTF8(module, "numpy");
        Py_XDECREF(module);
        /* Any error raised while looking up the module name is cleared, so a type whose name only
           resembles a numpy bool falls through to the plain type error. */
        PyErr_Clear();
        if (numpy) {
            int truth = PyObject_IsTrue(object);
            if (truth < 0) return -1;
            *out = truth;
            return 0;
        }
    }
    /* Reached for every object that is neither a bool nor a numpy boolean scalar, including ints. */
    return wrong_type(object, "bool", argument);
}

/* A str, kept as a new reference; its UTF-8 form made now, so that a text
 * without one is refused when the command is built. */
static int to_text(PyObject *object, const char *argument, PyObject **out) {
    /* Subclasses of str are accepted, since PyUnicode_Check rather than the exact check is used. */
    if (!PyUnicode_Check(object)) return wrong_type(object, "str", argument);
    /* Asking for the UTF-8 form now makes a str that has none, such as one holding a lone
       surrogate, fail at construction with its encoding error; the form is cached on the str and
       reused when the line is written. */
    if (!PyUnicode_AsUTF8AndSize(object, NULL)) return -1;
    *out = Py_NewRef(object);
    return 0;
}

/* ---- Writing the line ---- */

static size_t digits_of(unsigned long long value) {
    /* Zero still counts as one digit, matching the single '0' that put_unsigned writes. */
    size_t count = 1;
    while (value >= 10) {
        value /= 10;
        count++;
    }
    return count;
}

/* Writes the digits backwards from the end of their room; for example 305 needs 3 bytes, filled as
   '5', then '0', then '3'. */
static char *put_unsigned(char *out, unsigned long long value) {
    size_t count = digits_of(value);
    char *end = out + count;
    do {
        *--end = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    return out + count;
}

/* Negating through unsigned arithmetic gives the right magnitude even for LLONG_MIN, where
   negating the signed value would overflow. */
static char *put_signed(char *out, long long value) {
    if (value < 0) {
        *out++ = '-';
        return put_unsigned(out, 0ULL - (unsigned long long)value);
    }
    return put_unsigned(out, (unsigned long long)value);
}

/* Counts the minus sign too, so -32768 takes 6 bytes; this must match what put_signed writes. */
static size_t signed_size(long long value) {
    return value < 0 ? 1 + digits_of(0ULL - (unsigned long long)value) : digits_of((unsigned long long)value);
}

static char *put(char *out, const char *text, size_t size) {
    memcpy(out, text, size);
    return out + size;
}

/* Subtracts the terminating NUL that sizeof counts for a string literal. */
#define PUT_LITERAL(out, literal) put((out), (literal), sizeof(literal) - 1)

/* A text of the line: its UTF-8 form, refused when it holds a line break. */
typedef struct {
    const char *data;
    Py_ssize_t size;
} Text;

/* Fills the Text that the writer later copies, and adds the field's name to the error when the
   text holds a line break. */
static int read_text(PyObject *object, const char *command, const char *field, Text *out, int *ascii) {
    out->data = PyUnicode_AsUTF8AndSize(object, &out->size);
    if (!out->data) return -1;
    /* Either byte would split the command line, so a text with a line feed or a carriage return is
       refused. */
    if (memchr(out->data, '\n', (size_t)out->size) || memchr(out->data, '\r', (size_t)out->size)) {
        PyErr_Format(PyExc_ValueError, "%s: the text of field '%s' holds a line feed or carriage return", command,
                     field);
        return -1;
    }
    *ascii = *ascii && PyUnicode_IS_ASCII(object);
    return 0;
}

/* The str of a line of `size` bytes written by `write` into its room. */
static PyObject *line_str(size_t size, int ascii, char *(*write)(PyObject *, char *), PyObject *self) {
    /* For an all-ASCII line the bytes are written straight into a new compact str of maximum
       character 127, with no decode step. */
    if (ascii) {
        PyObject *line = PyUnicode_New((Py_ssize_t)size, 127);
        if (line) write(self, (char *)PyUnicode_1BYTE_DATA(line));
        return line;
    }
    /* Otherwise the line is written into a temporary buffer and decoded as UTF-8; the texts came
       from valid str objects, so the bytes form valid UTF-8. */
    char *buffer = PyMem_Malloc(size);
    if (!buffer) return PyErr_NoMemory();
    write(self, buffer);
    PyObject *line = PyUnicode_DecodeUTF8(buffer, (Py_ssize_t)size, NULL);
    PyMem_Free(buffer);
    return line;
}

/* ---- CallMake ---- */

typedef struct {
    PyObject_HEAD
    uint32_t resource_id;
    uint32_t timeout;
    /* Always set to a str by call_make; dealloc releases it without a NULL check. */
    PyObject *address;
    PyObject *caller_number;  /* NULL when absent */
    PyObject *caller_name;    /* NULL when absent */
    uint8_t privacy;
    uint8_t screen;
} CallMake;

/* Created at module init and used by call_make for every new instance. */
static PyTypeObject *call_make_type;
/* Interned parameter names in call order, matched by bind against the keyword names. */
static PyObject *call_make_names[7];

static PyObject *call_make(PyObject *unused, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    (void)unused;
    /* One slot per parameter, ordered as in call_make_fields; the index of each given[] slot below
       depends on that order. */
    PyObject *given[7];
    if (bind("Command.call_make", call_make_names, 7, args, nargs, kwnames, given) < 0) return NULL;
    /* Defaults apply when the argument is None: timeout 30000, privacy 0, screen 1. */
    long long resource_id, timeout = 30000, privacy = 0, screen = 1;
    PyObject *address = NULL, *caller_number = NULL, *caller_name = NULL;
    /* resource_id and address have no None case, so None fails conversion with a TypeError naming
       the argument; nothing is owned yet, so a plain return is enough. */
    if (to_integer(given[0], 0, 4294967295LL, "resource_id", &resource_id) < 0) return NULL;
    if (to_text(given[1], "address", &address) < 0) return NULL;
    if (given[2] != Py_None && to_integer(given[2], 0, 4294967295LL, "timeout", &timeout) < 0) goto fail;
    if (given[3] != Py_None && to_text(given[3], "caller_number", &caller_number) < 0) goto fail;
    if (given[4] != Py_None && to_text(given[4], "caller_name", &caller_name) < 0) goto fail;
    if (given[5] != Py_None && to_integer(given[5], 0, 255, "privacy", &privacy) < 0) goto fail;
    if (given[6] != Py_None && to_integer(given[6], 0, 255, "screen", &screen) < 0) goto fail;
    /* All fields are assigned before the object is returned, since PyObject_New leaves the body
       uninitialized. */
    CallMake *self = PyObject_New(CallMake, call_make_type);
    if (!self) goto fail;
    self->resource_id = (uint32_t)resource_id;
    self->timeout = (uint32_t)timeout;
    /* The references taken by to_text pass to the object, which dealloc later releases. */
    self->address = address;
    self->caller_number = caller_number;
    self->caller_name = caller_name;
    self->privacy = (uint8_t)privacy;
    self->screen = (uint8_t)screen;
    return (PyObject *)self;
/* Releases whichever texts were already taken; the ones not reached are still NULL. */
fail:
    Py_XDECREF(address);
    Py_XDECREF(caller_number);
    Py_XDECREF(caller_name);
    return NULL;
}

static void call_make_dealloc(PyObject *object) {
    CallMake *self = (CallMake *)object;
    PyTypeObject *type = Py_TYPE(object);
    Py_DECREF(self->address);
    Py_XDECREF(self->caller_number);
    Py_XDECREF(self->caller_name);
    PyObject_Free(object);
    /* The type reference is dropped after the memory is freed, matching the reference an instance
       of a heap type holds on its type. */
    Py_DECREF(type);
}

/* The texts of the line being written, read once by call_make_str. */
static Text call_make_texts[3];

static char *write_call_make(PyObject *object, char *out) {
    CallMake *self = (CallMake *)object;
    out = PUT_LITERAL(out, "CallMake ");
    out = put_unsigned(out, self->resource_id);
    *out++ = ' ';
    /* Slot 0 always holds the address; slots 1 and 2 are read only under the same presence tests
       used when they were filled. */
    out = put(out, call_make_texts[0].data, (size_t)call_make_texts[0].size);
    out = PUT_LITERAL(out, " TimeOut=");
    out = put_unsigned(out, self->timeout);
    if (self->caller_number) {
        out = PUT_LITERAL(out, " CallerNumber=");
        out = put(out, call_make_texts[1].data, (size_t)call_make_texts[1].size);
    }
    if (self->caller_name) {
        out = PUT_LITERAL(out, " CallerName=");
        out = put(out, call_make_texts[2].data, (size_t)call_make_texts[2].size);
    }
    out = PUT_LITERAL(out, " Privacy=");
    out = put_unsigned(out, self->privacy);
    out = PUT_LITERAL(out, " Screen=");
    return put_unsigned(out, self->screen);
}

static PyObject *call_make_str(PyObject *object) {
    CallMake *self = (CallMake *)object;
    int ascii = 1;
    /* The fixed parts of the line; for resource_id 7, address "a" and the defaults this is
       9+1+1+9+5+9+1+8+1 bytes, and adding the address gives 45 for "CallMake 7 a TimeOut=30000
       Privacy=0 Screen=1". */
    size_t size = sizeof("CallMake ") - 1 + digits_of(self->resource_id) + 1 + sizeof(" TimeOut=") - 1 +
                  digits_of(self->timeout) + sizeof(" Privacy=") - 1 + digits_of(self->privacy) +
                  sizeof(" Screen=") - 1 + digits_of(self->screen);
    /* Reading each text both checks it for line breaks and records its UTF-8 bytes for the writer. */
    if (read_text(self->address, "CallMake", "address", &call_make_texts[0], &ascii) < 0) return NULL;
    size += (size_t)call_make_texts[0].size;
    if (self->caller_number) {
        if (read_text(self->caller_number, "CallMake", "caller_number", &call_make_texts[1], &ascii) < 0) return NULL;
        size += sizeof(" CallerNumber=") - 1 + (size_t)call_make_texts[1].size;
    }
    if (self->caller_name) {
        if (read_text(self->caller_name, "CallMake", "caller_name", &call_make_texts[2], &ascii) < 0) return NULL;
        size += sizeof(" CallerName=") - 1 + (size_t)call_make_texts[2].size;
    }
    return line_str(size, ascii, write_call_make, object);
}

/* ---- AudioSend ---- */

enum { kSourceChannel = 1, kSinkChannel = 2, kVolume = 4, kAutoGain = 8, kResolution = 16, kRise = 32,
       kFall = 64, kKill = 128 };

typedef struct {
    PyObject_HEAD
    uint32_t source_resource_id;
    uint32_t sink_resource_id;
    uint16_t auto_gain_resolution;
    uint16_t auto_gain_rise_time;
    uint16_t auto_gain_fall_time;
    uint16_t auto_gain_kill_time;
    int16_t volume;
    uint8_t source_channel;
    uint8_t sink_channel;
    uint8_t auto_gain;
    /* A field whose bit is clear was passed as None and is left out of the line. */
    uint8_t present;  /* the bits above */
} AudioSend;

static PyTypeObject *audio_send_type;
static PyObject *audio_send_names[10];

static PyObject *audio_send(PyObject *unused, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    (void)unused;
    PyObject *given[10];
    if (bind("Command.audio_send", audio_send_names, 10, args, nargs, kwnames, given) < 0) return NULL;
    /* Absent options stay 0; they are never printed because their bits stay clear. */
    long long source, sink, numbers[8] = {0};
    int auto_gain = 0;
    uint8_t present = 0;
    /* Index 3 is auto_gain, read by to_bool, so its bounds are never used. */
    static const long long lows[8] = {0, 0, -32768, 0, 0, 0, 0, 0};
    static const long long highs[8] = {255, 255, 32767, 0, 65535, 65535, 65535, 65535};
    static const char *const names[8] = {"source_channel", "sink_channel", "volume", "auto_gain",
                                         "auto_gain_resolution", "auto_gain_rise_time", "auto_gain_fall_time",
                                         "auto_gain_kill_time"};
    if (to_integer(given[0], 0, 4294967295LL, "source_resource_id", &source) < 0) return NULL;
    if (to_integer(given[1], 0, 4294967295LL, "sink_resource_id", &sink) < 0) return NULL;
    for (int i = 0; i < 8; i++) {
        PyObject *argument = given[2 + i];
        /* None leaves both the value and its presence bit unset. */
        if (argument == Py_None) continue;
        if (i == 3) {
            if (to_bool(argument, names[i], &auto_gain) < 0) return NULL;
        } else if (to_integer(argument, lows[i], highs[i], names[i], &numbers[i]) < 0) {
            return NULL;
        }
        present |= (uint8_t)(1 << i);
    }
    AudioSend *self = PyObject_New(AudioSend, audio_send_type);
    /* No references have been taken, so failing here needs no cleanup. */
    if (!self) return NULL;
    self->source_resource_id = (uint32_t)source;
    self->sink_resource_id = (uint32_t)sink;
    self->source_channel = (uint8_t)numbers[0];
    self->sink_channel = (uint8_t)numbers[1];
    self->volume = (int16_t)numbers[2];
    self->auto_gain = (uint8_t)auto_gain;
    self->auto_gain_resolution = (uint16_t)numbers[4];
    self->auto_gain_rise_time = (uint16_t)numbers[5];
    self->auto_gain_fall_time = (uint16_t)numbers[6];
    self->auto_gain_kill_time = (uint16_t)numbers[7];
    self->present = present;
    return (PyObject *)self;
}

/* Used for AudioSend, which holds no object references of its own. */
static void plain_dealloc(PyObject *object) {
    PyTypeObject *type = Py_TYPE(object);
    PyObject_Free(object);
    Py_DECREF(type);
}

/* Adds the key and value length only for a present option; it reads `self` from the calling
   function. */
#define OPTION(bit, key, size_expr) ((self->present & (bit)) ? sizeof(key) - 1 + (size_expr) : 0)

static char *write_audio_send(PyObject *object, char *out) {
    AudioSend *self = (AudioSend *)object;
    out = PUT_LITERAL(out, "AudioSend ");
    out = put_unsigned(out, self->source_resource_id);
    *out++ = ' ';
    out = put_unsigned(out, self->sink_resource_id);
    if (self->present & kSourceChannel) out = put_unsigned(PUT_LITERAL(out, " SourceChannel="), self->source_channel);
    if (self->present & kSinkChannel) out = put_unsigned(PUT_LITERAL(out, " SinkChannel="), self->sink_channel);
    /* Only volume is signed, so it is written with put_signed and sized with signed_size. */
    if (self->present & kVolume) out = put_signed(PUT_LITERAL(out, " Volume="), self->volume);
    if (self->present & kAutoGain) {
        out = PUT_LITERAL(out, " AutoGain=");
        *out++ = self->auto_gain ? '1' : '0';
    }
    if (self->present & kResolution) {
        out = put_unsigned(PUT_LITERAL(out, " AutoGainResolution="), self->auto_gain_resolution);
    }
    if (self->present & kRise) out = put_unsigned(PUT_LITERAL(out, " AutoGainRiseTime="), self->auto_gain_rise_time);
    if (self->present & kFall) out = put_unsigned(PUT_LITERAL(out, " AutoGainFallTime="), self->auto_gain_fall_time);
    if (self->present & kKill) out = put_unsigned(PUT_LITERAL(out, " AutoGainKillTime="), self->auto_gain_kill_time);
    return out;
}

static PyObject *audio_send_str(PyObject *object) {
    AudioSend *self = (AudioSend *)object;
    /* Example: ids 1 and 2 with only volume -5 present give 10+1+1+1+8+2 = 23 bytes, "AudioSend 1
       2 Volume=-5". */
    size_t size = sizeof("AudioSend ") - 1 + digits_of(self->source_resource_id) + 1 +
                  digits_of(self->sink_resource_id) +
                  OPTION(kSourceChannel, " SourceChannel=", digits_of(self->source_channel)) +
                  OPTION(kSinkChannel, " SinkChannel=", digits_of(self->sink_channel)) +
                  OPTION(kVolume, " Volume=", signed_size(self->volume)) + OPTION(kAutoGain, " AutoGain=", 1) +
                  OPTION(kResolution, " AutoGainResolution=", digits_of(self->auto_gain_resolution)) +
                  OPTION(kRise, " AutoGainRiseTime=", digits_of(self->auto_gain_rise_time)) +
                  OPTION(kFall, " AutoGainFallTime=", digits_of(self->auto_gain_fall_time)) +
                  OPTION(kKill, " AutoGainKillTime=", digits_of(self->auto_gain_kill_time));
    /* Every part of this line is digits or ASCII literals, so the ASCII path is always taken. */
    return line_str(size, 1, write_audio_send, object);
}

/* ---- Module ---- */

static PyObject *no_constructor(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
    (void)args;
    (void)kwargs;
    /* Instances of these types come only from the Command static methods; calling a type directly
       from Python raises this error. */
    PyErr_Format(PyExc_TypeError, "No constructor defined for %s", type->tp_name);
    return NULL;
}

static PyTypeObject *make_type(const char *name, int size, destructor dealloc, reprfunc str) {
    PyType_Slot slots[] = {
        {Py_tp_new, (void *)no_constructor},
        {Py_tp_dealloc, (void *)dealloc},
        {Py_tp_str, (void *)str},
        {0, NULL},
    };
    /* The item size is 0, so instances are fixed size; the immutable flag stops attributes from
       being set on the type from Python. */
    PyType_Spec spec = {name, size, 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
    return (PyTypeObject *)PyType_FromSpec(&spec);
}

/* METH_STATIC lets these be called as Command.call_make(...) with no instance, so their first
   parameter is NULL and ignored. */
static PyMethodDef command_methods[] = {
    {"call_make", (PyCFunction)(void (*)(void))call_make, METH_FASTCALL | METH_KEYWORDS | METH_STATIC, NULL},
    {"audio_send", (PyCFunction)(void (*)(void))audio_send, METH_FASTCALL | METH_KEYWORDS | METH_STATIC, NULL},
    {NULL, NULL, 0, NULL},
};

static int intern_names(PyObject **out, const char *const *names, int count) {
    for (int i = 0; i < count; i++) {
        out[i] = PyUnicode_InternFromString(names[i]);
        if (!out[i]) return -1;
    }
    return 0;
}

/* With m_size -1 the module keeps its state in C globals and has no module-level functions;
   everything is reached through the Command class. */
static struct PyModuleDef floor_module = {
    .m_base = PyModuleDef_HEAD_INIT, .m_name = "pellacor_floor", .m_size = -1, .m_methods = NULL};

PyMODINIT_FUNC PyInit_pellacor_floor(void) {
    /* The order here sets the given[] indices used by call_make. */
    static const char *const call_make_fields[7] = {"resource_id", "address", "timeout", "caller_number",
                                                    "caller_name", "privacy", "screen"};
    /* Entries from the third on must follow the order of the names[] table and the presence bits
       used by audio_send. */
    static const char *const audio_send_fields[10] = {
        "source_resource_id", "sink_resource_id", "source_channel", "sink_channel", "volume", "auto_gain",
        "auto_gain_resolution", "auto_gain_rise_time", "auto_gain_fall_time", "auto_gain_kill_time"};
    if (intern_names(call_make_names, call_make_fields, 7) < 0) return NULL;
    if (intern_names(audio_send_names, audio_send_fields, 10) < 0) return NULL;
    call_make_type = make_type("pellacor_floor.CallMake", sizeof(CallMake), call_make_dealloc, call_make_str);
    audio_send_type = make_type("pellacor_floor.AudioSend", sizeof(AudioSend), plain_dealloc, audio_send_str);
    /* Any failure returns NULL with the error from PyType_FromSpec or interning still set. */
    if (!call_make_type || !audio_send_type) return NULL;
    PyType_Slot command_slots[] = {
        {Py_tp_new, (void *)no_constructor},
        {Py_tp_methods, command_methods},
        {0, NULL},
    };
    /* Command has a bare object layout; it only carries the static methods and cannot be
       instantiated. */
    PyType_Spec command_spec = {"pellacor_floor.Command", sizeof(PyObject), 0,
                                Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, command_slots};
    PyObject *command = PyType_FromSpec(&command_spec);
    /* The module is created only when Command was built. */
    PyObject *module = command ? PyModule_Create(&floor_module) : NULL;
    /* PyModule_AddObjectRef takes its own reference, so the local one is dropped on both the
       failure and the success path. */
    if (!module || PyModule_AddObjectRef(module, "Command", command) < 0) {
        Py_XDECREF(command);
        Py_XDECREF(module);
        return NULL;
    }
    Py_DECREF(command);
    return module;
}
