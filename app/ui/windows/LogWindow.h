#pragma once
// Message thread only: takes the engine's new log lines through a source that
// holds the engine's short lock only while it copies.

#include "OverlayPanel.h"

#include <deque>
#include <string>
#include <vector>

/** The lines the log window shows: the newest at most `capacity`. */
class ShownLogLines
{
public:
    static constexpr size_t capacity = 500;

    void append (const std::vector<std::string>& lines);
    void clear() { lines.clear(); }
    size_t size() const noexcept { return lines.size(); }
    juce::String joined() const;

private:
    std::deque<std::string> lines;
};

/** The panel that shows the engine's activity log. */
class LogWindow : public OverlayPanel, private juce::Timer, private juce::Button::Listener
{
public:
    /** The engine's list of new log lines. */
    class Source
    {
    public:
        virtual ~Source() = default;
        /** Returns the new lines, oldest first, and empties the list: one
            short hold of the engine's lock, never a wait for a refresh.
        */
        virtual std::vector<std::string> takeNewLines() = 0;
        /** Empties the list. */
        virtual void clearNewLines() = 0;
    };

    static const char* const emptyText;

    explicit LogWindow (Source& source);

    /** One tick of the 16 ms timer; public so that tests need not wait. */
    void timerCallback() override;

    void resized() override;
    void visibilityChanged() override;

    const ShownLogLines& getShownLines() const noexcept { return shown; }

    juce::TextEditor textView;
    juce::TextButton copyButton { "Copy Log" }, clearButton { "Clear Log" }, closeButton { "Close Log" };

private:
    void buttonClicked (juce::Button*) override;

    Source& source;
    ShownLogLines shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LogWindow)
};
