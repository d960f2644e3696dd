/* Preloaded into a child interpreter: fails one chosen allocation of the
 * thread that asks for it, with every allocator glibc offers in its place
 * (the C++ runtime's operator new and the dynamic loader's allocation of a
 * thread's TLS block both call them). Frees stay glibc's.
 *
 * fail_allocation(n): the (n + 1)th allocation of the calling thread from
 * now on fails, once. allocation_failure_pending(): whether that failure has
 * not happened yet; it is called off either way. */
#include <errno.h>
#include <stddef.h>

void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);

/* Initial-exec: a preloaded library's TLS is static, so reading it never
 * allocates, even inside malloc. */
static __thread long countdown __attribute__((tls_model("initial-exec"))) = -1;

void fail_allocation(long skipped) { countdown = skipped; }

int allocation_failure_pending(void) {
    int pending = countdown >= 0;
    countdown = -1;
    return pending;
}

static int fails_now(void) {
    if (__builtin_expect(countdown < 0, 1)) return 0;
    if (countdown-- > 0) return 0;
    errno = ENOMEM;
    return 1;
}

void *malloc(size_t size) { return fails_now() ? NULL : __libc_malloc(size); }
void *calloc(size_t count, size_t size) { return fails_now() ? NULL : __libc_calloc(count, size); }
void *realloc(void *block, size_t size) { return fails_now() ? NULL : __libc_realloc(block, size); }
void *memalign(size_t alignment, size_t size) { return fails_now() ? NULL : __libc_memalign(alignment, size); }
void *aligned_alloc(size_t alignment, size_t size) { return fails_now() ? NULL : __libc_memalign(alignment, size); }

int posix_memalign(void **out, size_t alignment, size_t size) {
    if (fails_now()) return ENOMEM;
    void *block = __libc_memalign(alignment, size);
    if (!block) return ENOMEM;
    *out = block;
    return 0;
}
