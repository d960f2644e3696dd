/* Preloaded into a child interpreter: memory runs out for good in a thread
 * that asks for more than MEMORY_RUNS_OUT_ABOVE bytes at once. That request
 * and every later one of the same thread fail, as when the process has no
 * memory left; the other threads go on as before. */
#define _GNU_SOURCE
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

static size_t limit = (size_t)-1;
static __thread int gone; /* static TLS of a preloaded library: it needs no allocation */

__attribute__((constructor)) static void read_limit(void) {
    const char* text = getenv("MEMORY_RUNS_OUT_ABOVE");
    if (text) limit = strtoull(text, NULL, 10);
}

static int refused(size_t size) {
    if (size > limit) gone = 1;
    if (gone) errno = ENOMEM;
    return gone;
}

void* malloc(size_t size) { return refused(size) ? NULL : __libc_malloc(size); }
void* calloc(size_t count, size_t size) {
    return refused(count > 0 && size > ((size_t)-1) / count ? (size_t)-1 : count * size) ? NULL
                                                                                          : __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) { return refused(size) ? NULL : __libc_realloc(block, size); }
void* memalign(size_t alignment, size_t size) { return refused(size) ? NULL : __libc_memalign(alignment, size); }
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** result, size_t alignment, size_t size) {
    void* block = memalign(alignment, size);
    if (!block) return ENOMEM;
    *result = block;
    return 0;
}
