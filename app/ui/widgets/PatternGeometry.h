#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Geometry of the polar-pattern display. */
namespace PatternGeometry
{
    /** The radius that a response of 1 reaches in a display of this size. */
    float unitRadius (int width, int height) noexcept;

    /** The display's centre, in whole pixels. */
    juce::Point<float> centre (int width, int height) noexcept;

    /** Replaces the contents of path (keeping its storage) with one closed
        outline through the responses at angles i * angleStep, i = 1 to
        pointCount - 1: 0 points up (the front) and angles grow clockwise. The
        magnitude is drawn, so a negative lobe appears at its own angle.
        Responses missing from a short vector are left out.
    */
    void buildOutline (juce::Path& path, const std::vector<float>& response, juce::Point<float> centre,
                       float unitRadius, int pointCount, float angleStep);
}
