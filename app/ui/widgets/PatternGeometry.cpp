/*
 * Turns a list of responses into a closed polar outline, scaled to fit the display with a tenth of
 * the radius left free.
 */
#include "ui/widgets/PatternGeometry.h"

namespace PatternGeometry
{
    float unitRadius (int width, int height) noexcept { return (float) juce::jmin (width, height) * 0.9f * 0.5f; }

    juce::Point<float> centre (int width, int height) noexcept { return { (float) (width / 2), (float) (height / 2) }; }

    void buildOutline (juce::Path& path, const std::vector<float>& response, juce::Point<float> centre,
                       float unitRadius, int pointCount, float angleStep)
    {
        path.clear();

        const int end = juce::jmin (pointCount, (int) response.size());

        // Index 0 is skipped: over a full turn the last point lies at the same angle.
        for (int i = 1; i < end; ++i)
        {
            const float angle = (float) i * angleStep;
            const float distance = std::abs (response[(size_t) i]) * unitRadius;
            // Screen y grows downwards, so subtracting the cosine puts angle 0 at the top.
            const juce::Point<float> point (centre.x + std::sin (angle) * distance,
                                            centre.y - std::cos (angle) * distance);

            if (i == 1)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }

        // Fewer than three responses give no line, hence nothing to close.
        if (! path.isEmpty())
            path.closeSubPath();
    }
}
