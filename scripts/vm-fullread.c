// Preloaded into the test machine's programs (scripts/vm.sh). The machine's shared folder
// (9p) can return fewer bytes than asked from one pread of a regular file, and Wine copies
// the sections of an executable whose file alignment is below a page with one pread each:
// the rest of such a section stayed zero and the program crashed. Repeating the read until
// the count is met or the file ends gives what a local disk gives.
// Built with -nostdlib, for a compiler without 32-bit C headers: raw system calls, and errno
// through the C library at run time.
extern int* __errno_location(void);

static long SysPread64(int fd, void* buffer, unsigned long count, unsigned long long offset) {
  long result;
  __asm__ volatile("int $0x80"
                   : "=a"(result)
                   : "a"(180), "b"(fd), "c"(buffer), "d"(count), "S"((unsigned long)offset),
                     "D"((unsigned long)(offset >> 32))
                   : "memory");
  return result;
}

long pread64(int fd, void* buffer, unsigned long count, long long offset) {
  unsigned long done = 0;
  while (done < count) {
    long n = SysPread64(fd, (char*)buffer + done, count - done, (unsigned long long)(offset + done));
    if (n < 0) {
      if (done > 0) break;
      *__errno_location() = (int)-n;
      return -1;
    }
    if (n == 0) break;
    done += (unsigned long)n;
  }
  return (long)done;
}

long pread(int fd, void* buffer, unsigned long count, long offset) { return pread64(fd, buffer, count, offset); }
