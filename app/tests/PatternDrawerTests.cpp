/*
 * Checks how a microphone's directional response becomes a closed outline and how the drawer
 * paints two of them. A response is a list with one value per degree; buildOutline turns each
 * value into a distance from the centre and each index into an angle. The geometry tests read the
 * vertices back out of the path, while the last test paints the widget and looks at places that
 * follow from the same radius and centre.
 */
#include "ui/widgets/DirectivityPatternDrawer.h"
#include "ui/look/Palette.h"
#include "ui/widgets/PatternGeometry.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Turns degrees into radians, and serves as the angle step between neighbouring samples.
    constexpr float degree = 0.017453292f;

    /** Response of the main view's polar pattern (pattern 0..100, width 0..180). */
    std::vector<float> polarResponse (float pattern, float width, float sign)
    {
        // Blends a constant with a cosine: pattern 0 gives 1 at every angle, 50 gives 0.5 + 0.5 *
        // cos, which falls to 0 at the back, and 100 gives the pure cosine, negative behind.
        const float a = pattern / 100.0f;
        // 0 to 360 inclusive, so the last sample repeats the angle of the first.
        std::vector<float> response (361);
        for (size_t i = 0; i < response.size(); ++i)
            response[i] = a * std::cos (((float) i + sign * width / 2.0f) * degree) + (1.0f - a);
        return response;
    }

    std::vector<juce::Point<float>> vertices (const juce::Path& path, int& closes)
    {
        std::vector<juce::Point<float>> points;
        closes = 0;
        juce::Path::Iterator it (path);
        while (it.next())
        {
            // Only straight segments are collected. A curve in the outline would add no vertex and
            // show up as a wrong count.
            if (it.elementType == juce::Path::Iterator::startNewSubPath
                || it.elementType == juce::Path::Iterator::lineTo)
                points.emplace_back (it.x1, it.y1);
            else if (it.elementType == juce::Path::Iterator::closePath)
                ++closes;
        }
        return points;
    }
}

TEST (PatternGeometry, RadiusAndCentreFollowTheSmallerSideInWholePixels)
{
    // The radius is 0.9 of half the smaller side: 0.9 * 50 = 45, and for 100 x 60 it is 0.9 * 30 =
    // 27.
    EXPECT_FLOAT_EQ (PatternGeometry::unitRadius (100, 100), 45.0f);
    EXPECT_FLOAT_EQ (PatternGeometry::unitRadius (100, 60), 27.0f);
    EXPECT_EQ (PatternGeometry::centre (101, 99), juce::Point<float> (50.0f, 49.0f));
}

TEST (PatternGeometry, OmnidirectionalResponseIsACircleStartingAtOneDegree)
{
    juce::Path path;
    const juce::Point<float> centre (50.0f, 50.0f);
    PatternGeometry::buildOutline (path, polarResponse (0.0f, 0.0f, 1.0f), centre, 45.0f, 361, degree);

    int closes = 0;
    const auto points = vertices (path, closes);
    // Sample 0 is left out, since sample 360 lies at the same place. So points[n] belongs to n + 1
    // degrees, and index 89 is 90 degrees.
    ASSERT_EQ (points.size(), 360u) << "angles 1 to 360";
    EXPECT_EQ (closes, 1);

    for (const auto& p : points)
        EXPECT_NEAR (p.getDistanceFrom (centre), 45.0f, 1e-3f);

    // 0 degrees is up (the front) and angles grow clockwise.
    EXPECT_NEAR (points.front().x, 50.0f + 45.0f * std::sin (degree), 1e-3f);
    EXPECT_NEAR (points[89].x, 95.0f, 1e-3f); // 90 degrees: right
    EXPECT_NEAR (points[89].y, 50.0f, 1e-3f);
    EXPECT_NEAR (points.back().y, 5.0f, 1e-3f); // 360 degrees: top
}

TEST (PatternGeometry, FigureOfEightDrawsTheNegativeLobeAtItsOwnAngle)
{
    juce::Path path;
    const juce::Point<float> centre (50.0f, 50.0f);
    PatternGeometry::buildOutline (path, polarResponse (100.0f, 0.0f, 1.0f), centre, 45.0f, 361, degree);

    int closes = 0;
    const auto points = vertices (path, closes);
    ASSERT_EQ (points.size(), 360u);

    // The distance is the size of the response, 1 * 45, drawn downwards to y = 95. With the sign
    // kept, the point would flip through the centre to the top and cover the front lobe.
    EXPECT_NEAR (points[179].y, 95.0f, 1e-3f) << "response -1 at 180 degrees lies at the back, below";
    EXPECT_NEAR (points[179].x, 50.0f, 1e-3f);
    EXPECT_NEAR (points[89].getDistanceFrom (centre), 0.0f, 1e-3f) << "null at the sides";
    EXPECT_NEAR (points.back().y, 5.0f, 1e-3f);
}

TEST (PatternGeometry, WidthTurnsThePatternsApartSymmetrically)
{
    const auto first = polarResponse (50.0f, 60.0f, -1.0f);
    const auto second = polarResponse (50.0f, 60.0f, 1.0f);

    // The first pattern's main lobe points 30 degrees right, the second's 30 degrees left.
    EXPECT_NEAR (first[30], 1.0f, 1e-5f);
    EXPECT_NEAR (second[330], 1.0f, 1e-5f);

    juce::Path a, b;
    PatternGeometry::buildOutline (a, first, { 50.0f, 50.0f }, 45.0f, 361, degree);
    PatternGeometry::buildOutline (b, second, { 50.0f, 50.0f }, 45.0f, 361, degree);
    const auto boundsA = a.getBounds();
    const auto boundsB = b.getBounds();
    // Mirror images have centres equally far from x = 50. Two unturned outlines would pass this
    // too, so the next line also asks for the direction.
    EXPECT_NEAR (boundsA.getCentreX() - 50.0f, 50.0f - boundsB.getCentreX(), 1e-2f);
    EXPECT_GT (boundsA.getCentreX(), 50.0f);
}

TEST (PatternGeometry, RebuildingReplacesTheOutlineAndShortInputIsCutOff)
{
    juce::Path path;
    PatternGeometry::buildOutline (path, polarResponse (0.0f, 0.0f, 1.0f), { 50.0f, 50.0f }, 45.0f, 361, degree);
    // 100 samples reach from 0 to 99 degrees, and without sample 0 that leaves 99 points at 0.5 *
    // 45 = 22.5. Had the first outline stayed in the path, there would be 459 points and two
    // closes.
    PatternGeometry::buildOutline (path, std::vector<float> (100, 0.5f), { 50.0f, 50.0f }, 45.0f, 361, degree);

    int closes = 0;
    const auto points = vertices (path, closes);
    EXPECT_EQ (points.size(), 99u);
    EXPECT_EQ (closes, 1);
    EXPECT_NEAR (points.front().getDistanceFrom ({ 50.0f, 50.0f }), 22.5f, 1e-3f);

    // With no samples the old outline must still go, or a stale pattern would stay visible.
    PatternGeometry::buildOutline (path, {}, { 50.0f, 50.0f }, 45.0f, 361, degree);
    EXPECT_TRUE (path.isEmpty());
}

TEST (DirectivityPatternDrawer, DrawsBlueCircleAndBothPatternsSecondOnTop)
{
    DirectivityPatternDrawer drawer;
    drawer.setSize (100, 100);
    ASSERT_EQ (drawer.getPattern (0).size(), 361u);

    // With width 0 both responses trace the same curve, so the colour found on it is that of the
    // pattern painted last.
    drawer.setPatterns (polarResponse (100.0f, 0.0f, -1.0f), polarResponse (100.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ (drawer.getPattern (1)[180], -1.0f);

    const auto image = TestImages::paint (100, 100, [&] (juce::Graphics& g) { drawer.paint (g); });

    // The wider tolerance allows for the blended edge of the circle. The lobes end 45 px from the
    // centre, at y = 5 and y = 95, inside the two strips searched next.
    EXPECT_TRUE (TestImages::pixelNear (image, 50, 0, BrolixPalette::accentBlue, 10)) << "outline circle";
    EXPECT_TRUE (TestImages::areaShowsColour (image, { 46, 4, 9, 3 }, BrolixPalette::accentGreen)) << "front lobe";
    EXPECT_TRUE (TestImages::areaShowsColour (image, { 46, 93, 9, 3 }, BrolixPalette::accentGreen)) << "back lobe";
    EXPECT_TRUE (TestImages::isTransparent (image, { 10, 45, 10, 10 })) << "figure of eight has no side lobes";
}
