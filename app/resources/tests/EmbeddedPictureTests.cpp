// Every picture the user interface asks for is compiled in under its exact
// identifier, decodes, has its exact size, and is transparent or opaque as the
// place it is shown needs.

#include <BinaryData.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <set>
#include <string>

namespace
{
    // Selects which set of pixel checks a picture gets. A transparent picture is only tested at
    // its four corners and for having some solid pixel; an opaque one is tested throughout.
    enum class Ground
    {
        opaque,      // every pixel fully opaque
        transparent, // its corners fully transparent, something drawn
    };

    struct ExpectedPicture
    {
        // The name under which the resource is compiled in: the file name with its dot turned into
        // an underscore, and an underscore in front when it starts with a digit, as in _51_png.
        // Upper and lower case matter.
        const char* identifier;
        int width;
        int height;
        Ground ground;
    };

    // Short names for the scoped enumerators, so that the table rows below stay readable.
    constexpr auto opaque = Ground::opaque;
    constexpr auto transparent = Ground::transparent;

    // The single list behind both the test run per picture and the comparison with the embedded
    // set. Adding or removing a picture means changing a row here and the count checked below.
    // Sizes are exact, so a row such as HPF_3_png, at 44 high where its companions have 43, has to
    // keep its odd pixel.
    const ExpectedPicture expectedPictures[] = {
        // Main window
        { "BG_png", 890, 520, opaque },
        { "close_0_png", 50, 30, opaque },
        { "close_1_png", 50, 30, opaque },
        { "reduce_0_png", 50, 30, opaque },
        { "reduce_1_png", 50, 30, opaque },
        { "id_0_png", 60, 60, opaque },
        { "id_1_png", 60, 60, opaque },
        { "info_0_png", 60, 60, opaque },
        { "info_1_png", 60, 60, opaque },
        { "Settings_0_png", 52, 52, opaque },
        { "Settings_1_png", 52, 52, opaque },
        { "stat_1_png", 35, 20, transparent },
        { "stat_0_png", 35, 20, transparent },
        { "lock_0_png", 53, 20, opaque },
        { "lock_1_png", 53, 20, opaque },
        { "mode_link_png", 221, 2, opaque },
        { "mode_plindar_unproc_0_png", 93, 20, opaque },
        { "mode_plindar_unproc_1_png", 93, 20, opaque },
        { "mode_plindar_ambisonics_0_png", 93, 20, opaque },
        { "mode_plindar_ambisonics_1_png", 93, 20, opaque },
        { "mode_plindar_surround_0_png", 93, 20, opaque },
        { "mode_plindar_surround_1_png", 93, 20, opaque },
        { "mode_plindar_pattern_0_png", 93, 20, opaque },
        { "mode_plindar_pattern_1_png", 93, 20, opaque },
        { "mode_velo_0_png", 193, 20, opaque },
        { "mode_velo_1_png", 193, 20, opaque },
        { "_51_png", 126, 35, opaque },
        { "_71_png", 126, 35, opaque },
        { "_512_png", 126, 35, opaque },
        { "_404_png", 126, 35, opaque },
        { "meter_51_png", 240, 240, transparent },
        { "meter_71_png", 240, 240, transparent },
        { "meter_512_png", 240, 240, transparent },
        { "meter_404_png", 240, 240, transparent },
        { "arrow_png", 10, 10, opaque },
        { "Fuma_dropdown_png", 107, 20, opaque },
        { "ambix_meters_png", 61, 15, opaque },
        { "Fuma_meters_png", 61, 15, opaque },
        { "mic_plindar_png", 120, 360, opaque },
        { "mic_velo_u_png", 180, 360, opaque },
        { "mic_velo_pc_png", 120, 360, opaque },
        { "out_plindar_u_png", 211, 360, opaque },
        { "out_plindar_a_png", 211, 360, transparent },
        { "out_plindar_s_png", 535, 360, transparent },
        { "out_plindar_p_png", 346, 360, transparent },
        { "out_velo_png", 100, 360, opaque },
        { "out_velo_u_png", 173, 360, opaque },
        { "out_velo_cp_png", 160, 360, opaque },
        { "out_velo_p_png", 257, 360, opaque },
        { "mute_0_png", 46, 46, opaque },
        { "mute_1_png", 46, 46, opaque },
        { "pad_0_png", 46, 46, opaque },
        { "pad_1_png", 46, 46, opaque },
        { "pad_2_png", 46, 46, opaque },
        { "mic_0_png", 46, 46, opaque },
        { "mic_1_png", 46, 46, opaque },
        { "mic_2_png", 46, 46, opaque },
        { "mic_3_png", 46, 46, opaque },
        { "Ro_bg_png", 112, 222, opaque },
        { "tilt_knob_png", 46, 46, transparent },
        { "rot_knob_png", 46, 46, transparent },
        { "roll_knob_png", 46, 46, transparent },
        { "PREBG_png", 714, 415, opaque },
        // Channel strip
        { "Link_0_png", 20, 20, transparent },
        { "Link_1_png", 20, 20, transparent },
        { "_48V_0_png", 20, 20, transparent },
        { "_48V_1_png", 20, 20, transparent },
        { "Mute_0_png", 20, 20, transparent },
        { "Mute_1_png", 20, 20, transparent },
        { "Phase_0_png", 20, 20, transparent },
        { "Phase_1_png", 20, 20, transparent },
        { "Lim_0_png", 20, 20, transparent },
        { "Lim_1_png", 20, 20, transparent },
        { "HPF_0_png", 24, 43, transparent },
        { "HPF_1_png", 24, 43, transparent },
        { "HPF_2_png", 24, 43, transparent },
        { "HPF_3_png", 24, 44, transparent },
        // Notification-area icon
        { "tray_icon_png", 1024, 1024, transparent },
    };

    // Lets the test names and failure messages show the identifier.
    void PrintTo (const ExpectedPicture& picture, std::ostream* out) { *out << picture.identifier; }

    // Returns an invalid image both when the identifier is unknown and when the data does not
    // decode, so callers check isValid before reading pixels.
    juce::Image decodeEmbedded (const char* identifier)
    {
        int size = 0;
        const char* data = BinaryData::getNamedResource (identifier, size);
        if (data == nullptr || size <= 0)
            return {};
        return juce::ImageFileFormat::loadFrom (data, (size_t) size);
    }

    int alphaAt (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha(); }

    // Opens the pixel data once for the whole scan and stops at the first pixel below 255, so even
    // a nearly solid edge pixel fails. An image without an alpha channel passes, since its pixels
    // read as 255.
    bool everyPixelOpaque (const juce::Image& image)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (pixels.getPixelColour (x, y).getAlpha() != 255)
                    return false;
        return true;
    }

    // Asks for one fully solid pixel, not just a trace of colour; a picture made only of
    // half-transparent pixels counts as drawing nothing.
    bool anyPixelVisible (const juce::Image& image)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (pixels.getPixelColour (x, y).getAlpha() == 255)
                    return true;
        return false;
    }

    // Has no members of its own; TEST_P needs a fixture class that carries the table row as its
    // parameter.
    class EmbeddedPicture : public testing::TestWithParam<ExpectedPicture>
    {};

    // GoogleTest accepts only letters, digits and underscores in these names and wants them
    // unique. The identifiers meet both rules, and mute_0_png and Mute_0_png stay distinct because
    // case counts.
    std::string nameOf (const testing::TestParamInfo<ExpectedPicture>& info) { return info.param.identifier; }
}

// Runs once per table row. A missing picture ends its run at once, as nothing else could be read,
// while a wrong size is only recorded so that the ground is still checked and reported.
TEST_P (EmbeddedPicture, DecodesAtItsSizeWithItsGround)
{
    const auto& expected = GetParam();
    const auto image = decodeEmbedded (expected.identifier);
    ASSERT_TRUE (image.isValid()) << expected.identifier << " is missing or does not decode";

    EXPECT_EQ (image.getWidth(), expected.width);
    EXPECT_EQ (image.getHeight(), expected.height);

    // Taken from the decoded image, not from the table, so the corner reads stay inside the
    // picture even when its size is wrong.
    const int right = image.getWidth() - 1, bottom = image.getHeight() - 1;
    if (expected.ground == Ground::opaque)
    {
        EXPECT_TRUE (everyPixelOpaque (image)) << expected.identifier << " lets the window show through";
    }
    else
    {
        // Stops here without an alpha channel; the four corner checks would otherwise all fail for
        // that one reason.
        ASSERT_TRUE (image.hasAlphaChannel()) << expected.identifier << " has no transparency";
        EXPECT_EQ (alphaAt (image, 0, 0), 0);
        EXPECT_EQ (alphaAt (image, right, 0), 0);
        EXPECT_EQ (alphaAt (image, 0, bottom), 0);
        EXPECT_EQ (alphaAt (image, right, bottom), 0);
        EXPECT_TRUE (anyPixelVisible (image)) << expected.identifier << " draws nothing";
    }
}

// Makes one test per row, named by its identifier, so a failure or a filter points at a single
// picture.
INSTANTIATE_TEST_SUITE_P (EveryPicture, EmbeddedPicture, testing::ValuesIn (expectedPictures), nameOf);

// Compares the sets in full, so it catches a resource nobody listed as well as a listed one that
// was not compiled in. The test per picture can only notice the second case.
TEST (EmbeddedPictures, HoldExactlyThePicturesTheInterfaceUses)
{
    std::set<std::string> expected, embedded;
    for (auto& picture : expectedPictures)
        expected.insert (picture.identifier);
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        embedded.insert (BinaryData::namedResourceList[i]);

    // A set drops repeated names, so a row entered twice would go unseen in the comparison below;
    // the fixed count shows it, because 78 rows with one repeat give 77.
    EXPECT_EQ (expected.size(), 78u);
    EXPECT_EQ (embedded, expected);
}

TEST (EmbeddedPictures, NamesDifferingOnlyInCaseAreDifferentPictures)
{
    // The main view's round mute button and the channel strip's small one.
    const auto mainMute = decodeEmbedded ("mute_0_png");
    // A lookup that ignored case would return one picture for both names, and then one of the two
    // width checks, 46 or 20, would fail.
    const auto stripMute = decodeEmbedded ("Mute_0_png");
    ASSERT_TRUE (mainMute.isValid());
    ASSERT_TRUE (stripMute.isValid());
    EXPECT_EQ (mainMute.getWidth(), 46);
    EXPECT_EQ (stripMute.getWidth(), 20);
}

// Compares the embedded files byte by byte without decoding them. Equal bytes prove equal
// pictures, which is the mistake looked for here; two different encodings of the same pixels would
// not be noticed.
TEST (EmbeddedPictures, CompanionImagesDiffer)
{
    // A button's images for its states must not be the same picture twice.
    const char* pairs[][2] = {
        { "close_0_png", "close_1_png" },
        { "id_0_png", "id_1_png" },
        { "Settings_0_png", "Settings_1_png" },
        { "stat_0_png", "stat_1_png" },
        { "lock_0_png", "lock_1_png" },
        { "mode_velo_0_png", "mode_velo_1_png" },
        { "ambix_meters_png", "Fuma_meters_png" },
        { "mute_0_png", "mute_1_png" },
        { "pad_1_png", "pad_2_png" },
        { "mic_2_png", "mic_3_png" },
        { "HPF_1_png", "HPF_2_png" },
        { "Link_0_png", "Link_1_png" },
    };
    for (auto& pair : pairs)
    {
        int sizeA = 0, sizeB = 0;
        const char* a = BinaryData::getNamedResource (pair[0], sizeA);
        const char* b = BinaryData::getNamedResource (pair[1], sizeB);
        ASSERT_NE (a, nullptr) << pair[0];
        ASSERT_NE (b, nullptr) << pair[1];
        // The sizes are compared first, so memcmp only runs on equal lengths and never reads past
        // the shorter resource.
        EXPECT_FALSE (sizeA == sizeB && std::memcmp (a, b, (size_t) sizeA) == 0)
            << pair[0] << " and " << pair[1] << " are the same picture";
    }
}

TEST (EmbeddedPictures, HeaderBandEdgeStaysVisibleBelowTheHeaderButtons)
{
    // The identify and info buttons (60 x 60 from y 45, at x 473 and 533) cover
    // the band's whole height; its edge line must lie below them.
    const auto background = decodeEmbedded ("BG_png");
    ASSERT_TRUE (background.isValid());
    // The reference point is left of both buttons, in the row y = 45 + 60 = 105, the first one
    // they do not cover.
    const auto edge = background.getPixelAt (300, 105);
    // Guards the loop below: if no line were drawn, all the points could share the plain ground
    // colour and would agree with each other.
    EXPECT_NE (edge, background.getPixelAt (300, 110)) << "an edge line under the band";
    // The points are the first column of each button and the last column of the second, 533 + 60 -
    // 1 = 592, so the line has to run on beneath both.
    for (const int x : { 473, 533, 592 })
        EXPECT_EQ (background.getPixelAt (x, 105), edge) << "at x " << x;
}
