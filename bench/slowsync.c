/* LD_PRELOAD shim for the database benchmarks: every fsync and fdatasync of the process is counted
 * and made to take STATION_SYNC_DELAY_MS milliseconds (default 100: an industrial PC's SD card or
 * eMMC). station_sync_count() tells the program how many there were. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <time.h>

static atomic_long syncs;

long station_sync_count(void)
{
    return atomic_load(&syncs);
}

static void slow(void)
{
    static long delay = -1;
    if (delay < 0) {
        const char *text = getenv("STATION_SYNC_DELAY_MS");
        delay = text ? atol(text) : 100;
    }
    atomic_fetch_add(&syncs, 1);
    if (delay > 0) {
        struct timespec wait = {delay / 1000, (delay % 1000) * 1000000L};
        while (nanosleep(&wait, &wait) != 0) {
        }
    }
}

int fsync(int fd)
{
    static int (*real)(int);
    if (!real)
        *(void **)&real = dlsym(RTLD_NEXT, "fsync");
    slow();
    return real(fd);
}

int fdatasync(int fd)
{
    static int (*real)(int);
    if (!real)
        *(void **)&real = dlsym(RTLD_NEXT, "fdatasync");
    slow();
    return real(fd);
}
