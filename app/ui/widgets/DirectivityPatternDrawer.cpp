/*
 * Draws two polar responses as outlines inside a circle, rebuilding both from the stored vectors
 * on every paint. Since setPatterns only stores copies and asks for a repaint, the paths are never
 * newer than the last paint.
 */
#include "ui/widgets/DirectivityPatternDrawer.h"

#include "ui/widgets/PatternGeometry.h"

DirectivityPatternDrawer::DirectivityPatternDrawer()
{
    // Each repaint rebuilds both outlines; reserving their storage once keeps
    // repaints from allocating (a move and two coordinates per point).
    for (auto& pattern : patterns)
        pattern.resize ((size_t) pointCount, 0.0f);

    for (auto& path : paths)
        path.preallocateSpace ((pointCount + 1) * 3);
}

void DirectivityPatternDrawer::setPatterns (const std::vector<float>& first, const std::vector<float>& second)
{
    patterns[0] = first;
    patterns[1] = second;
    repaint();
}

void DirectivityPatternDrawer::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    const float radius = PatternGeometry::unitRadius (width, height);
    const auto centre = PatternGeometry::centre (width, height);

    g.setColour (lookAndFeel.accentBlue);
    // The half-pixel inset keeps the one-pixel line inside the bounds, and jmax stops an unsized
    // component from giving a negative size. At 200 by 200 the circle's radius is 99.5, while a
    // response of 1 reaches 90.
    g.drawEllipse (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0), 1.0f);

    const juce::PathStrokeType stroke (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    for (size_t k = 0; k < paths.size(); ++k)
    {
        PatternGeometry::buildOutline (paths[k], patterns[k], centre, radius, pointCount, angleStep);

        // An empty vector leaves an empty path, so that pattern is skipped and the other is still
        // drawn.
        if (g.getClipBounds().isEmpty() || paths[k].isEmpty())
            continue;

        g.setColour (patternColours[k]);
        g.strokePath (paths[k], stroke);
    }
}
