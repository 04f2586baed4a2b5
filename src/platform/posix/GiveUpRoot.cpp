/*
 * Chooses the user to become, from the environment that sudo or pkexec left or else the account
 * nobody, then drops groups, gid and uid and tries to get root back as proof.
 */
#include "platform/posix/GiveUpRoot.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace
{
    // A user number from the environment root was started with; only plain digits count.
    bool idFrom (const char* name, unsigned long& id)
    {
        const char* value = std::getenv (name);

        // Nine digits at most keep the number within 32 bits: 999999999 passes, 4294967295 does
        // not.
        if (value == nullptr || *value == 0 || std::strspn (value, "0123456789") != std::strlen (value) || std::strlen (value) > 9)
            return false;

        id = std::strtoul (value, nullptr, 10);
        return true;
    }
}

bool giveUpRoot()
{
    if (::getuid() != 0 && ::geteuid() != 0)
        return true;

    const passwd* nobody = ::getpwnam ("nobody");
    uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
    gid_t gid = nobody != nullptr ? nobody->pw_gid : 65534;
    unsigned long asked = 0, askedGroup = 0;

    // A SUDO_UID of 0 names root itself, so the next source is tried.
    if (idFrom ("SUDO_UID", asked) && idFrom ("SUDO_GID", askedGroup) && asked != 0)
    {
        uid = (uid_t) asked;
        gid = (gid_t) askedGroup;
    }
    else if (idFrom ("PKEXEC_UID", asked) && asked != 0)
    {
        if (const passwd* user = ::getpwuid ((uid_t) asked))
        {
            uid = user->pw_uid;
            gid = user->pw_gid;
        }
    }

    if (gid == 0)
        return false;

    // The order matters: once setuid has succeeded, the process may no longer change its groups.
    if (::setgroups (0, nullptr) != 0 || ::setgid (gid) != 0 || ::setuid (uid) != 0)
        return false;

    // Gone for good, not only set aside.
    return ::setuid (0) != 0 && ::getuid() != 0 && ::geteuid() != 0;
}
