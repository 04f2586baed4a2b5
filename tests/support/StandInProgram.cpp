// A small program for this machine that stands in for a new version of the
// application in the update tests. Started without arguments (as the restart
// starts the new version), it appends one line to the file named by
// ZAV_STAND_IN_RECORD: "after" when the lock file named by ZAV_STAND_IN_LOCK
// was free, "during" while another process still held it. Without those
// variables it does nothing.

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int main()
{
    const char* lock = std::getenv ("ZAV_STAND_IN_LOCK");
    const char* record = std::getenv ("ZAV_STAND_IN_RECORD");

    if (lock == nullptr || record == nullptr)
        return 0;

    const int held = ::open (lock, O_RDONLY | O_CLOEXEC);
    const bool free = held < 0 ? errno == ENOENT : ::flock (held, LOCK_EX | LOCK_NB) == 0;
    const char* line = free ? "after\n" : "during\n";

    const int out = ::open (record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

    if (out < 0 || ::write (out, line, std::strlen (line)) != (ssize_t) std::strlen (line))
        return 1;

    return ::close (out) == 0 ? 0 : 1;
}
