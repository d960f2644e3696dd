/* Preloaded into a child interpreter: keeps a record of every call that
 * writes to a socket (send, sendto, sendmsg, write and writev; writes to
 * anything else, such as standard output, are not kept), so that a test can
 * tell how many calls a line took. socket_writes() hands the records over,
 * one line each, "<call> <descriptor> <bytes asked> <result>", and forgets
 * them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static char records[1 << 16];
static size_t used;

static int is_socket(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

/* Keeps the call's record; errno stays as the call left it. */
static void keep(const char* call, int fd, size_t asked, ssize_t result) {
    int error = errno;
    if (is_socket(fd)) {
        pthread_mutex_lock(&lock);
        int length = snprintf(records + used, sizeof records - used, "%s %d %zu %zd\n", call, fd, asked, result);
        if (length > 0 && (size_t)length < sizeof records - used) used += (size_t)length;
        pthread_mutex_unlock(&lock);
    }
    errno = error;
}

/* The records since the last call; the text stays valid until the next. */
const char* socket_writes(void) {
    static char handed[sizeof records];
    pthread_mutex_lock(&lock);
    snprintf(handed, sizeof handed, "%.*s", (int)used, records);
    used = 0;
    pthread_mutex_unlock(&lock);
    return handed;
}

#define REAL(name) static __typeof__(name)* real; if (!real) real = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

ssize_t send(int fd, const void* data, size_t size, int flags) {
    REAL(send);
    ssize_t result = real(fd, data, size, flags);
    keep("send", fd, size, result);
    return result;
}

ssize_t sendto(int fd, const void* data, size_t size, int flags, const struct sockaddr* to, socklen_t length) {
    REAL(sendto);
    ssize_t result = real(fd, data, size, flags, to, length);
    keep("sendto", fd, size, result);
    return result;
}

static size_t total(const struct iovec* pieces, int count) {
    size_t size = 0;
    for (int i = 0; i < count; ++i) size += pieces[i].iov_len;
    return size;
}

ssize_t sendmsg(int fd, const struct msghdr* message, int flags) {
    REAL(sendmsg);
    ssize_t result = real(fd, message, flags);
    keep("sendmsg", fd, total(message->msg_iov, (int)message->msg_iovlen), result);
    return result;
}

ssize_t write(int fd, const void* data, size_t size) {
    REAL(write);
    ssize_t result = real(fd, data, size);
    keep("write", fd, size, result);
    return result;
}

ssize_t writev(int fd, const struct iovec* pieces, int count) {
    REAL(writev);
    ssize_t result = real(fd, pieces, count);
    keep("writev", fd, total(pieces, count), result);
    return result;
}
