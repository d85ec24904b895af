// Message thread.
#include "ui/widgets/SliderGesture.h"

#include <memory>
#include <optional>
#include <utility>

void SliderGesture::sendChanges (juce::Slider& slider, std::function<void()> send)
{
    auto start = std::make_shared<std::optional<double>>();
    slider.onDragStart = [&slider, start] { *start = slider.getValue(); };
    slider.onDragEnd = [&slider, start, send = std::move (send)] {
        // An end with no start is a program's own call, which means to send.
        const auto from = std::exchange (*start, std::nullopt);
        if (! from || *from != slider.getValue())
            send();
    };
}
