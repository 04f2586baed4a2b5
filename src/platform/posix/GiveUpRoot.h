#pragma once

/** Started by root, gives root up for good before a plug-in's code runs: for
    the user who asked through sudo (SUDO_UID, SUDO_GID) or pkexec
    (PKEXEC_UID), otherwise for nobody, with no other groups. True when this
    process no longer has root and cannot take it back (or never had it).
    Plain POSIX with no JUCE, for the small load-check programs. */
bool giveUpRoot();
