/*
 * Makes VEDOzorevaDiz the application object that JUCE creates and runs.
 */
#include "app/VEDOzorevaDiz.h"

START_JUCE_APPLICATION (VEDOzorevaDiz)
