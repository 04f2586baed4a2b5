#pragma once

#include <string>
#include <vector>

/** Where the helper works; it knows these itself, never from its caller. */
struct HelperPlaces
{
    std::string pluginFolder;   // where plug-in bundles are placed and removed
    std::string appFolder;      // the folder that holds the application it may replace
    std::string appName;        // that application's folder name
    std::string appProgram;     // its program, relative to the application folder
};

/** Carries out one command line of the helper (verb and its names, without
    the program name): "place NAME.vst3…" with the bundles as a tar stream on
    `input`, "remove NAME.vst3…", or "replace-app" with the application as a
    tar stream on `input`. False with one sentence for the user when it
    refuses or fails; then nothing at a destination has changed but what an
    earlier bundle of the same command already put in place. */
bool runVerb (const std::vector<std::string>& words, int input, const HelperPlaces& places, std::string& sentence);
