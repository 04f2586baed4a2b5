/*
 * Turns text into one literal shell word: it's becomes 'it'\''s'.
 */
#include "install/MacAdmin.h"

juce::String MacAdmin::q (const juce::String& text)
{
    return "'" + text.replace ("'", "'\\''") + "'";
}
