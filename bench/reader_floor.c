/* The floor of the reader benchmark: a reader written in plain C with
 * pellacor's rules, as a small C extension that scripts/bench.sh builds for
 * the benchmark alone (it is never installed).
 *
 *     reader_floor.start(port)
 *
 * connects to 127.0.0.1:port and starts a detached thread that echoes the
 * connection to file descriptor 1 as pellacor's reader thread does: an
 * 8192-byte receive buffer, a line of any length (one that spans receives
 * is gathered in memory), each line decoded as UTF-8 with every ill-formed
 * sequence replaced by U+FFFD as bytes.decode("utf-8", "replace") does it,
 * Unicode White_Space trimmed at both ends, printed after "Received: ";
 * the lines of a receive written together in batches of whole lines of at
 * most PIPE_BUF bytes, a longer line alone, everything gathered written
 * before the next receive; "Connection closed." at the end of the stream or
 * on a receive error. It is what a C programmer would write for those
 * rules: a line at a time, found with memchr, checked with an ASCII fast
 * path of 8-byte words, trimmed, copied into the batch with memcpy.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <arpa/inet.h>
#include <errno.h>
#include <limits.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#define RECEIVE_SIZE 8192
#define BATCH_SIZE PIPE_BUF

static const char prefix[] = "Received: ";
#define PREFIX_LENGTH (sizeof prefix - 1)

struct bytes {
    char *data;
    size_t size;
    size_t capacity;
};

static int bytes_append(struct bytes *b, const char *more, size_t length) {
    if (length == 0) return 1;
    if (length > b->capacity - b->size) {
        size_t capacity = b->capacity ? b->capacity : 64;
        while (capacity - b->size < length) capacity *= 2;
        char *grown = realloc(b->data, capacity);
        if (!grown) return 0;
        b->data = grown;
        b->capacity = capacity;
    }
    memcpy(b->data + b->size, more, length);
    b->size += length;
    return 1;
}

struct reader {
    int fd;
    char receive[RECEIVE_SIZE];
    struct bytes pending; /* a line that spans receives */
    struct bytes decoded; /* a line with ill-formed sequences, replaced */
    char batch[BATCH_SIZE];
    size_t batch_size;
    int failed;
};

static void write_all(struct reader *r, struct iovec *v, int count) {
    while (count > 0 && !r->failed) {
        ssize_t written = writev(STDOUT_FILENO, v, count);
        if (written < 0) {
            if (errno != EINTR) r->failed = 1;
            continue;
        }
        size_t left = (size_t)written;
        while (count > 0 && left >= v->iov_len) {
            left -= v->iov_len;
            ++v;
            --count;
        }
        if (count > 0) {
            v->iov_base = (char *)v->iov_base + left;
            v->iov_len -= left;
        }
    }
}

static void flush(struct reader *r) {
    if (r->batch_size == 0) return;
    struct iovec v = {r->batch, r->batch_size};
    write_all(r, &v, 1);
    r->batch_size = 0;
}

/* Writes a line too long for any batch on its own, from its pieces. */
static void write_alone(struct reader *r, const char *text, size_t length) {
    struct iovec v[3] = {{(char *)prefix, PREFIX_LENGTH}, {(char *)text, length}, {"\n", 1}};
    write_all(r, v, 3);
}

/* Adds "Received: ", the text and a line feed. */
static void add_line(struct reader *r, const char *text, size_t length) {
    size_t line = PREFIX_LENGTH + length + 1;
    if (line > BATCH_SIZE - r->batch_size) {
        flush(r);
        if (line > BATCH_SIZE) {
            write_alone(r, text, length);
            return;
        }
    }
    char *out = r->batch + r->batch_size;
    memcpy(out, prefix, PREFIX_LENGTH);
    memcpy(out + PREFIX_LENGTH, text, length);
    out[PREFIX_LENGTH + length] = '\n';
    r->batch_size += line;
}

/* The length of the sequence at s (n > 0 bytes, s[0] >= 0x80) if it is
 * well-formed, else 0, with *ill the length of its maximal subpart: the
 * bytes that one U+FFFD replaces. */
static size_t sequence(const unsigned char *s, size_t n, size_t *ill) {
    unsigned char lead = s[0];
    size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        *ill = 1;
        return 0;
    }
    if (n < 2 || s[1] < low || s[1] > high) {
        *ill = 1;
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (i == n || (s[i] & 0xC0) != 0x80) {
            *ill = i;
            return 0;
        }
    }
    return length;
}

/* The length of the longest start of s that is valid UTF-8. */
static inline size_t valid_length(const unsigned char *s, size_t n) {
    size_t i = 0;
    for (uint64_t word; n - i >= 8; i += 8) {
        memcpy(&word, s + i, 8);
        if (word & 0x8080808080808080ULL) break;
    }
    while (i < n) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        size_t ill;
        size_t length = sequence(s + i, n - i, &ill);
        if (length == 0) break;
        i += length;
    }
    return i;
}

/* The line decoded with replacements into r->decoded; 0 when memory ran out. */
static int decode_replacing(struct reader *r, const unsigned char *s, size_t n) {
    r->decoded.size = 0;
    size_t start = 0, i;
    while ((i = start + valid_length(s + start, n - start)) < n) {
        size_t ill;
        sequence(s + i, n - i, &ill);
        if (!bytes_append(&r->decoded, (const char *)s + start, i - start) ||
            !bytes_append(&r->decoded, "\xEF\xBF\xBD", 3)) {
            return 0;
        }
        start = i + ill;
    }
    return bytes_append(&r->decoded, (const char *)s + start, n - start);
}

static int is_ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/* The length of the White_Space character at the start of s (s[0] >= 0x80),
 * or 0. */
static size_t leading_space(const unsigned char *s, size_t n) {
    unsigned char c = s[0];
    if (c == 0xC2) return n >= 2 && (s[1] == 0x85 || s[1] == 0xA0) ? 2 : 0;
    if (n < 3) return 0;
    if (c == 0xE1) return s[1] == 0x9A && s[2] == 0x80 ? 3 : 0;                   /* U+1680 */
    if (c == 0xE3) return s[1] == 0x80 && s[2] == 0x80 ? 3 : 0;                   /* U+3000 */
    if (c != 0xE2) return 0;
    if (s[1] == 0x81) return s[2] == 0x9F ? 3 : 0;                                /* U+205F */
    if (s[1] != 0x80) return 0;
    return s[2] <= 0x8A || s[2] == 0xA8 || s[2] == 0xA9 || s[2] == 0xAF ? 3 : 0;  /* U+2000.. */
}

/* The length of the White_Space character at the end of s (s[n - 1] >=
 * 0x80), or 0. */
static size_t trailing_space(const unsigned char *s, size_t n) {
    if (n >= 2 && s[n - 2] == 0xC2) return leading_space(s + n - 2, 2);
    if (n >= 3) return leading_space(s + n - 3, 3) == 3 ? 3 : 0;
    return 0;
}

/* Decodes, trims and adds one line (its line feed, if any, included).
 * 0 when memory ran out for it. */
static int echo_line(struct reader *r, const char *line, size_t n) {
    const unsigned char *s = (const unsigned char *)line;
    /* The line end first: it is white space, and nearly always there. */
    if (n > 0 && s[n - 1] == '\n') --n;
    if (n > 0 && s[n - 1] == '\r') --n;
    if (valid_length(s, n) != n) {
        if (!decode_replacing(r, s, n)) return 0;
        s = (const unsigned char *)r->decoded.data;
        n = r->decoded.size;
    }
    size_t space;
    while (n > 0) {
        if (s[0] < 0x80) {
            if (!is_ascii_space(s[0])) break;
            space = 1;
        } else if ((space = leading_space(s, n)) == 0) {
            break;
        }
        s += space;
        n -= space;
    }
    while (n > 0) {
        if (s[n - 1] < 0x80) {
            if (!is_ascii_space(s[n - 1])) break;
            space = 1;
        } else if ((space = trailing_space(s, n)) == 0) {
            break;
        }
        n -= space;
    }
    add_line(r, (const char *)s, n);
    return 1;
}

static void echo(struct reader *r) {
    ssize_t received;
    int memory = 1;
    while (memory && !r->failed && (received = recv(r->fd, r->receive, RECEIVE_SIZE, 0)) != 0) {
        if (received < 0) {
            if (errno == EINTR) continue;
            r->pending.size = 0; /* a line cut short is dropped */
            break;
        }
        const char *at = r->receive;
        const char *end = r->receive + received;
        const char *feed;
        while (memory && (feed = memchr(at, '\n', (size_t)(end - at))) != NULL) {
            size_t length = (size_t)(feed - at) + 1;
            if (r->pending.size) {
                memory = bytes_append(&r->pending, at, length) &&
                         echo_line(r, r->pending.data, r->pending.size);
                r->pending.size = 0;
            } else {
                memory = echo_line(r, at, length);
            }
            at = feed + 1;
        }
        if (memory) memory = bytes_append(&r->pending, at, (size_t)(end - at));
        flush(r);
    }
    if (memory && r->pending.size) echo_line(r, r->pending.data, r->pending.size);
    static const char closed[] = "Connection closed.\n";
    if (sizeof closed - 1 > BATCH_SIZE - r->batch_size) flush(r);
    memcpy(r->batch + r->batch_size, closed, sizeof closed - 1);
    r->batch_size += sizeof closed - 1;
    flush(r);
}

static void *reader_thread(void *argument) {
    struct reader *r = argument;
    echo(r);
    close(r->fd);
    free(r->pending.data);
    free(r->decoded.data);
    free(r);
    return NULL;
}

static PyObject *start(PyObject *module, PyObject *port_object) {
    (void)module;
    long port = PyLong_AsLong(port_object);
    if (port == -1 && PyErr_Occurred()) return NULL;
    struct reader *r = calloc(1, sizeof *r);
    if (!r) return PyErr_NoMemory();
    struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons((uint16_t)port)};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    r->fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (r->fd < 0 || connect(r->fd, (struct sockaddr *)&address, sizeof address) != 0) {
        PyErr_SetFromErrno(PyExc_OSError);
        if (r->fd >= 0) close(r->fd);
        free(r);
        return NULL;
    }
    pthread_t thread;
    int error = pthread_create(&thread, NULL, reader_thread, r);
    if (error) {
        errno = error;
        PyErr_SetFromErrno(PyExc_OSError);
        close(r->fd);
        free(r);
        return NULL;
    }
    pthread_detach(thread);
    Py_RETURN_NONE;
}

static PyMethodDef methods[] = {
    {"start", start, METH_O, "start(port): connect to 127.0.0.1:port and echo it to fd 1 on a thread of its own"},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    .m_name = "reader_floor",
    .m_size = 0,
    .m_methods = methods,
};

PyMODINIT_FUNC PyInit_reader_floor(void) { return PyModule_Create(&definition); }
