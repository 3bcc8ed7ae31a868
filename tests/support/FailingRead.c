// Loaded into a program under test with LD_PRELOAD: reading a file named in FAILING_READ_PATHS
// (full paths, separated by ':') fails with EIO once FAILING_READ_AFTER bytes of it have been read,
// as a failing disk does in the middle of a file.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int Failing(int fd) {
    const char* paths = getenv("FAILING_READ_PATHS");
    if (paths == NULL || *paths == '\0') return 0;
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) return 0;
    target[length] = '\0';
    for (const char* at = paths; *at != '\0';) {
        const char* end = strchr(at, ':');
        size_t size = end ? (size_t)(end - at) : strlen(at);
        if (size == (size_t)length && strncmp(at, target, size) == 0) return 1;
        if (end == NULL) break;
        at = end + 1;
    }
    return 0;
}

ssize_t read(int fd, void* buffer, size_t count) {
    static ssize_t (*real)(int, void*, size_t);
    // Through an object pointer: ISO C has no cast from one to a function pointer.
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "read");
    if (Failing(fd)) {
        const char* text = getenv("FAILING_READ_AFTER");
        off_t after = text ? (off_t)atoll(text) : 0;
        off_t at = lseek(fd, 0, SEEK_CUR);
        if (at >= after) {
            errno = EIO;
            return -1;
        }
        if (at + (off_t)count > after) count = (size_t)(after - at);
    }
    return real(fd, buffer, count);
}
