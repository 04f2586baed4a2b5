#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The application's one button: a TextButton drawn in a style fixed at
    construction. 0 primary pill, 1 outlined pill, 2 plain text, 4 sidebar tab
    (icon, label, count badge); any other value draws as 2. */
class Btn : public juce::TextButton
{
public:
    explicit Btn (int style);
    ~Btn() override;

    const int style;

    /** Sidebar tab icon: 0 grid, 1 check circle, 2 download arrow, 3 bag; others draw the arrow. */
    int iconIndex = 0;

    /** The tab's count badge; none is drawn while it is empty. */
    juce::String countText;

    /** Draws the count badge in the accent colour. */
    bool accent = false;

    void paintButton (juce::Graphics& g, bool highlighted, bool pressed) override;

    /** Return, as for every button, and space press the focused button. */
    bool keyPressed (const juce::KeyPress& key) override;

private:
    void paintTab (juce::Graphics& g, juce::Rectangle<float> shape, bool highlighted);
    void paintIcon (juce::Graphics& g, float cy) const;

    JUCE_DECLARE_NON_COPYABLE (Btn)
};
