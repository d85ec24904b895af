/*
 * Holds the list of pictures to generate and turns one entry into a file name, a relative path or
 * a finished image. Each entry pairs an identifier and folder with a size, a ground and a drawing
 * function. Rendering reads the size and ground to create the image, then calls the drawing
 * function on it; naming works from the identifier and folder alone. The functions here share no
 * state but the constant table.
 */
#include "PictureTable.h"

#include "Pictures.h"

namespace
{
    // Short names that keep each table row on one line.
    constexpr auto opaque = PictureGround::opaque;
    constexpr auto transparent = PictureGround::transparent;

    // The main window's pictures and the channel strip's are kept in separate
    // folders: "mute_0_png" and "Mute_0_png" differ only in letter case.
    constexpr const char* mainWindow = "main";
    constexpr const char* channelStrip = "strip";
    // The tray icon has a folder to itself, apart from the pictures of the two views.
    constexpr const char* trayFolder = "tray";
}

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference and pointers to its entries. C++ makes this first construction safe when several
// threads call at once.
const std::vector<PictureSpec>& pictureTable()
{
    using namespace Pictures;

    // Rows are filled by position in the order of PictureSpec's fields. Width and height are both
    // plain ints, so a swap would compile and give a picture of the wrong shape. An opaque row
    // needs a drawing function that paints every pixel, because its image has no alpha channel;
    // functions that leave parts unpainted, such as outputSurround, belong in transparent rows.
    static const std::vector<PictureSpec> table {
        // identifier                       folder        w    h    ground       drawing
        { "BG_png", mainWindow, 890, 520, opaque, windowBackground },
        { "close_0_png", mainWindow, 50, 30, opaque, closeNormal },
        { "close_1_png", mainWindow, 50, 30, opaque, closeOver },
        { "reduce_0_png", mainWindow, 50, 30, opaque, minimiseNormal },
        { "reduce_1_png", mainWindow, 50, 30, opaque, minimiseOver },
        { "id_0_png", mainWindow, 60, 60, opaque, identifyOff },
        { "id_1_png", mainWindow, 60, 60, opaque, identifyOn },
        { "info_0_png", mainWindow, 60, 60, opaque, infoOff },
        { "info_1_png", mainWindow, 60, 60, opaque, infoOn },
        { "Settings_0_png", mainWindow, 52, 52, opaque, settingsOff },
        { "Settings_1_png", mainWindow, 52, 52, opaque, settingsOn },
        { "stat_1_png", mainWindow, 35, 20, transparent, networkUsable },
        { "stat_0_png", mainWindow, 35, 20, transparent, networkUnusable },
        { "lock_0_png", mainWindow, 53, 20, opaque, lockOff },
        { "lock_1_png", mainWindow, 53, 20, opaque, lockOn },
        { "mode_link_png", mainWindow, 221, 2, opaque, modeSeparator },
        { "mode_plindar_unproc_0_png", mainWindow, 93, 20, opaque, modeUnprocessedOff },
        { "mode_plindar_unproc_1_png", mainWindow, 93, 20, opaque, modeUnprocessedOn },
        { "mode_plindar_ambisonics_0_png", mainWindow, 93, 20, opaque, modeAmbisonicsOff },
        { "mode_plindar_ambisonics_1_png", mainWindow, 93, 20, opaque, modeAmbisonicsOn },
        { "mode_plindar_surround_0_png", mainWindow, 93, 20, opaque, modeSurroundOff },
        { "mode_plindar_surround_1_png", mainWindow, 93, 20, opaque, modeSurroundOn },
        { "mode_plindar_pattern_0_png", mainWindow, 93, 20, opaque, modePatternOff },
        { "mode_plindar_pattern_1_png", mainWindow, 93, 20, opaque, modePatternOn },
        { "mode_velo_0_png", mainWindow, 193, 20, opaque, twoModeUnprocessed },
        { "mode_velo_1_png", mainWindow, 193, 20, opaque, twoModePatternControl },
        { "_51_png", mainWindow, 126, 35, opaque, layoutLabels51 },
        { "_71_png", mainWindow, 126, 35, opaque, layoutLabels71 },
        { "_512_png", mainWindow, 126, 35, opaque, layoutLabels512 },
        { "_404_png", mainWindow, 126, 35, opaque, layoutLabels404 },
        { "meter_51_png", mainWindow, 240, 240, transparent, layoutDiagram51 },
        { "meter_71_png", mainWindow, 240, 240, transparent, layoutDiagram71 },
        { "meter_512_png", mainWindow, 240, 240, transparent, layoutDiagram512 },
        { "meter_404_png", mainWindow, 240, 240, transparent, layoutDiagram404 },
        { "arrow_png", mainWindow, 10, 10, opaque, comboArrow },
        { "Fuma_dropdown_png", mainWindow, 107, 20, opaque, formatComboBackground },
        { "ambix_meters_png", mainWindow, 61, 15, opaque, ambixChannelOrder },
        { "Fuma_meters_png", mainWindow, 61, 15, opaque, fumaChannelOrder },
        { "mic_plindar_png", mainWindow, 120, 360, opaque, micPanelGain },
        { "mic_velo_u_png", mainWindow, 180, 360, opaque, micPanelGainAndPad },
        { "mic_velo_pc_png", mainWindow, 120, 360, opaque, micPanelPad },
        { "out_plindar_u_png", mainWindow, 211, 360, opaque, outputUnprocessedEight },
        { "out_plindar_a_png", mainWindow, 211, 360, transparent, outputAmbisonics },
        { "out_plindar_s_png", mainWindow, 535, 360, transparent, outputSurround },
        { "out_plindar_p_png", mainWindow, 346, 360, transparent, outputPatternControl },
        { "out_velo_png", mainWindow, 100, 360, opaque, outputFrontBack },
        { "out_velo_u_png", mainWindow, 173, 360, opaque, outputUnprocessedFrontBack },
        { "out_velo_cp_png", mainWindow, 160, 360, opaque, outputClipProtection },
        { "out_velo_p_png", mainWindow, 257, 360, opaque, outputProcessedPattern },
        { "mute_0_png", mainWindow, 46, 46, opaque, muteOff },
        { "mute_1_png", mainWindow, 46, 46, opaque, muteOn },
        { "pad_0_png", mainWindow, 46, 46, opaque, padOff },
        { "pad_1_png", mainWindow, 46, 46, opaque, padOn },
        { "pad_2_png", mainWindow, 46, 46, opaque, padOnGlowing },
        { "mic_0_png", mainWindow, 46, 46, opaque, micUpright },
        { "mic_1_png", mainWindow, 46, 46, opaque, micUpsideDown },
        { "mic_2_png", mainWindow, 46, 46, opaque, micLyingMarkUp },
        { "mic_3_png", mainWindow, 46, 46, opaque, micLyingMarkDown },
        { "Ro_bg_png", mainWindow, 112, 222, opaque, rotationPanel },
        { "tilt_knob_png", mainWindow, 46, 46, transparent, headInProfile },
        { "rot_knob_png", mainWindow, 46, 46, transparent, headFromAbove },
        { "roll_knob_png", mainWindow, 46, 46, transparent, headFromFront },
        { "PREBG_png", mainWindow, 714, 415, opaque, preampBackground },

        { "Link_0_png", channelStrip, 20, 20, transparent, linkOff },
        { "Link_1_png", channelStrip, 20, 20, transparent, linkOn },
        { "_48V_0_png", channelStrip, 20, 20, transparent, phantomOff },
        { "_48V_1_png", channelStrip, 20, 20, transparent, phantomOn },
        { "Mute_0_png", channelStrip, 20, 20, transparent, channelMuteOff },
        { "Mute_1_png", channelStrip, 20, 20, transparent, channelMuteOn },
        { "Phase_0_png", channelStrip, 20, 20, transparent, polarityOff },
        { "Phase_1_png", channelStrip, 20, 20, transparent, polarityOn },
        { "Lim_0_png", channelStrip, 20, 20, transparent, limiterOff },
        { "Lim_1_png", channelStrip, 20, 20, transparent, limiterOn },
        { "HPF_0_png", channelStrip, 24, 43, transparent, highPassOff },
        { "HPF_1_png", channelStrip, 24, 43, transparent, highPass80 },
        { "HPF_2_png", channelStrip, 24, 43, transparent, highPass120 },
        { "HPF_3_png", channelStrip, 24, 44, transparent, highPass160 },

        { "tray_icon_png", trayFolder, 1024, 1024, transparent, trayIcon },
    };
    return table;
}

// Expects an identifier that ends in "_png": the last four characters are cut off without a check.
// Underscores inside the name stay, so "_48V_0_png" becomes "_48V_0", then "48V_0", and at last
// "48V_0.png".
juce::String pictureFileName (const PictureSpec& picture)
{
    // The binary-data tool turns "." into "_" and puts "_" before a leading
    // digit; undo both.
    auto name = juce::String (picture.identifier).dropLastCharacters (4);
    // Only an underscore before a digit was added by the tool; one before a letter belongs to the
    // name and must stay. The first test also guards the second: once a leading underscore is
    // found, index 1 is at worst the end of the string.
    if (name.startsWithChar ('_') && juce::CharacterFunctions::isDigit (name[1]))
        name = name.substring (1);
    // Restores the one dot that the tool replaced, the dot before the extension.
    return name + ".png";
}

// The folder must stay part of the path. Without it "mute_0.png" and "Mute_0.png" would be the
// same file wherever file names ignore case.
juce::String pictureRelativePath (const PictureSpec& picture)
{
    return juce::String (picture.folder) + "/" + pictureFileName (picture);
}

// Calls the entry's drawing function without a null check, so each row must supply one. The
// returned image shares its pixel data by reference count, so it stays valid after the local
// objects are gone.
juce::Image renderPicture (const PictureSpec& picture)
{
    // RGB stores no alpha, so an opaque picture cannot let anything show through; ARGB keeps the
    // transparency of what is left unpainted.
    const auto format = picture.ground == PictureGround::opaque ? juce::Image::RGB : juce::Image::ARGB;
    // The argument true clears the pixels first: to transparent for ARGB, to black for RGB. A spot
    // that an opaque picture misses would therefore come out black. The software image type keeps
    // the pixels in ordinary memory instead of a native image of the platform.
    juce::Image image (format, picture.width, picture.height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // The function gets the same size as the image, so a layout computed from w and h fits it
    // exactly.
    picture.draw (g, picture.width, picture.height);
    return image;
}
