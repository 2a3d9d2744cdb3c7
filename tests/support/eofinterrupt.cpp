// A preload library for the built binary: when a read of standard input meets its end, SIGINT
// is raised first, so that Ctrl+C and end of input arrive together, deterministically. It says
// so on standard error, so that a test can tell that it was in effect.

#include <csignal>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
    using Read = ssize_t (*)(int, void*, size_t);
    static const Read realRead = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    const ssize_t n = realRead(fd, buffer, size);
    if (fd == STDIN_FILENO && n == 0) {
        static const char note[] = "eofinterrupt: SIGINT at end of input\n";
        ::write(STDERR_FILENO, note, sizeof note - 1);
        ::raise(SIGINT);
    }
    return n;
}
