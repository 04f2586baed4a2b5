/*
 * Sorts a program path into missing, notExecutable, foreign or runnable; lstat does not follow
 * links, so a symbolic link counts as missing.
 */
#include "platform/NativeBinary.h"

#include <sys/stat.h>

namespace platform
{
ProgramState checkProgram (const std::string& program)
{
    struct stat info {};

    if (::lstat (program.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return ProgramState::missing;

    if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
        return ProgramState::notExecutable;

    return isNativeBinary (program) ? ProgramState::runnable : ProgramState::foreign;
}
}
