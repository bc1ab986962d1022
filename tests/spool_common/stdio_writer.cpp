// A Ghostscript stand-in that writes as Ghostscript does, through C stdio: 64 KiB a byte at a
// time, then says so on standard error and waits to be stopped.
#include <unistd.h>

#include <cstdio>

int main() {
    for (int i = 0; i < 64 * 1024; ++i) {
        std::putchar('x');
    }
    std::fputs("written\n", stderr);
    for (;;) {
        pause();
    }
}
