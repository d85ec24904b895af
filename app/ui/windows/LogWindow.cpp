// Message thread only.
#include "LogWindow.h"

// Polls a source for new log lines and shows the latest of them in a read-only text view. Each
// tick moves the waiting lines into the shown list, which drops its oldest beyond its capacity,
// and rewrites the view from it. The timer follows the panel's own visibility through
// visibilityChanged.
const char* const LogWindow::emptyText = "No log messages";

namespace
{
    constexpr int tickMs = 16;
}

void ShownLogLines::append (const std::vector<std::string>& newLines)
{
    for (const auto& line : newLines)
    {
        lines.push_back (line);
        // One removal per added line is enough to keep the limit: 3 lines added to 498 leave 500,
        // with the oldest one gone.
        if (lines.size() > capacity)
            lines.pop_front();
    }
}

juce::String ShownLogLines::joined() const
{
    juce::String text;
    text.preallocateBytes (lines.size() * 64);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        // The separator precedes each line but the first, so the text has no trailing newline and
        // an empty list gives an empty string.
        if (i > 0)
            text << "\n";
        text << juce::String (lines[i]);
    }
    return text;
}

LogWindow::LogWindow (Source& sourceToUse) : source (sourceToUse)
{
    textView.setReadOnly (true);
    textView.setMultiLine (true, true);
    textView.setCaretVisible (false);
    textView.setPopupMenuEnabled (false);
    textView.setScrollbarsShown (true);
    textView.setColour (juce::TextEditor::backgroundColourId, lookAndFeel.textGrey);
    textView.setColour (juce::TextEditor::textColourId, lookAndFeel.backgroundGrey);
    // The placeholder in the view's own ground colour would not be seen.
    textView.setTextToShowWhenEmpty (emptyText, lookAndFeel.backgroundGrey.withAlpha (0.6f));
    addAndMakeVisible (textView);

    for (auto* button : { &copyButton, &clearButton, &closeButton })
        makePanelButton (*button, *this);
    // Brings the timer in line with the visibility the panel starts with, as no change has been
    // reported yet.
    visibilityChanged();
}

void LogWindow::visibilityChanged()
{
    // Hidden, the lines wait in the engine's list (its newest 500): the timer rests.
    if (isVisible())
        startTimer (tickMs);
    else
        stopTimer();
}

void LogWindow::timerCallback()
{
    // Hidden, the lines wait in the engine's list, which keeps its own newest 500.
    if (! textView.isShowing())
        return;
    const auto lines = source.takeNewLines();
    if (lines.empty())
        return;

    shown.append (lines);
    textView.setText (shown.joined(), false);
    textView.moveCaretToEnd();
    repaint();
}

void LogWindow::resized() { textView.setBounds (layOutButtonRow ({ &copyButton, &clearButton, &closeButton })); }

void LogWindow::buttonClicked (juce::Button* button)
{
    if (button == &copyButton)
    {
        textView.selectAll();
        if (! textView.isEmpty())
            textView.copy();
    }
    else if (button == &clearButton)
    {
        // All three must be emptied: waiting lines would reappear on the next tick, and lines left
        // in shown would return with the next new one.
        source.clearNewLines();
        shown.clear();
        textView.clear();
    }
    else if (button == &closeButton)
    {
        setVisible (false);
    }
}
