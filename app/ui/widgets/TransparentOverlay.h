#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A translucent grey cover that dims the main view behind an open child window. */
class TransparentOverlay : public juce::Component
{
public:
    TransparentOverlay() = default;

    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransparentOverlay)
};
