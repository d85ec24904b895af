/*
 * Declares the functions that paint the generated pictures, one for each picture, including
 * separate ones for the states of a button. All share one signature, so that the picture table can
 * store them as plain function pointers and renderPicture can call them without knowing which
 * picture it makes. A new picture needs a declaration here, a definition and a table row that
 * gives its size and ground.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

/** The drawing functions of the picture table, grouped by where the pictures
    appear. Each draws into a cleared image of the picture's size.
*/
namespace Pictures
{
    using G = juce::Graphics;

    // Window frame and header (WindowPictures.cpp)
    void windowBackground (G&, int w, int h);
    void closeNormal (G&, int w, int h);
    void closeOver (G&, int w, int h);
    void minimiseNormal (G&, int w, int h);
    void minimiseOver (G&, int w, int h);
    void identifyOff (G&, int w, int h);
    void identifyOn (G&, int w, int h);
    void infoOff (G&, int w, int h);
    void infoOn (G&, int w, int h);
    void settingsOff (G&, int w, int h);
    void settingsOn (G&, int w, int h);
    void networkUsable (G&, int w, int h);
    void networkUnusable (G&, int w, int h);

    // Mode row and the small selectors (SelectorPictures.cpp)
    void lockOff (G&, int w, int h);
    void lockOn (G&, int w, int h);
    void modeSeparator (G&, int w, int h);
    void modeUnprocessedOff (G&, int w, int h);
    void modeUnprocessedOn (G&, int w, int h);
    void modeAmbisonicsOff (G&, int w, int h);
    void modeAmbisonicsOn (G&, int w, int h);
    void modeSurroundOff (G&, int w, int h);
    void modeSurroundOn (G&, int w, int h);
    void modePatternOff (G&, int w, int h);
    void modePatternOn (G&, int w, int h);
    // Each of these two fills a picture 193 wide in the table, while the single mode buttons above
    // are 93 wide.
    void twoModeUnprocessed (G&, int w, int h);
    void twoModePatternControl (G&, int w, int h);
    void comboArrow (G&, int w, int h);
    void formatComboBackground (G&, int w, int h);
    void ambixChannelOrder (G&, int w, int h);
    void fumaChannelOrder (G&, int w, int h);
    void layoutLabels51 (G&, int w, int h);
    void layoutLabels71 (G&, int w, int h);
    void layoutLabels512 (G&, int w, int h);
    void layoutLabels404 (G&, int w, int h);

    // Loudspeaker layouts seen from above (LayoutDiagrams.cpp)
    void layoutDiagram51 (G&, int w, int h);
    void layoutDiagram71 (G&, int w, int h);
    void layoutDiagram512 (G&, int w, int h);
    void layoutDiagram404 (G&, int w, int h);

    // Microphone, output and orientation panels (PanelPictures.cpp)
    void micPanelGain (G&, int w, int h);
    // Same frame and gain column as micPanelGain, with the pad legend added on the right, hence
    // its wider table row.
    void micPanelGainAndPad (G&, int w, int h);
    void micPanelPad (G&, int w, int h);
    void outputUnprocessedEight (G&, int w, int h);
    // Fills only the rounded frame and leaves the strip on its left clear for the orientation
    // legend.
    void outputAmbisonics (G&, int w, int h);
    // Ignores w and h: its frames have fixed places and end at x 530, so the picture must stay
    // wider than that; the table gives 535.
    void outputSurround (G&, int w, int h);
    void outputPatternControl (G&, int w, int h);
    void outputFrontBack (G&, int w, int h);
    void outputUnprocessedFrontBack (G&, int w, int h);
    // Its captions start at channel 3, not 1, as does the one of outputProcessedPattern.
    void outputClipProtection (G&, int w, int h);
    void outputProcessedPattern (G&, int w, int h);
    // Stacks three rows 65 pixels apart; the last black disc is centred at y 45 + 2 * 65 = 175.
    void rotationPanel (G&, int w, int h);

    // Round buttons and orientation pictures (ControlPictures.cpp)
    void muteOff (G&, int w, int h);
    void muteOn (G&, int w, int h);
    void padOff (G&, int w, int h);
    void padOn (G&, int w, int h);
    void padOnGlowing (G&, int w, int h);
    void micUpright (G&, int w, int h);
    void micUpsideDown (G&, int w, int h);
    void micLyingMarkUp (G&, int w, int h);
    void micLyingMarkDown (G&, int w, int h);
    // This and the next two are 46 square in the table, the size of the black discs in
    // rotationPanel.
    void headInProfile (G&, int w, int h);
    void headFromAbove (G&, int w, int h);
    void headFromFront (G&, int w, int h);

    // Preamplifier view and its channel buttons (PreampPictures.cpp)
    void preampBackground (G&, int w, int h);
    void linkOff (G&, int w, int h);
    void linkOn (G&, int w, int h);
    void phantomOff (G&, int w, int h);
    void phantomOn (G&, int w, int h);
    void channelMuteOff (G&, int w, int h);
    void channelMuteOn (G&, int w, int h);
    void polarityOff (G&, int w, int h);
    void polarityOn (G&, int w, int h);
    void limiterOff (G&, int w, int h);
    void limiterOn (G&, int w, int h);
    // These four serve the identifiers HPF_0 to HPF_3 in this order.
    void highPassOff (G&, int w, int h);
    void highPass80 (G&, int w, int h);
    void highPass120 (G&, int w, int h);
    void highPass160 (G&, int w, int h);

    // Notification-area icon (TrayIconPicture.cpp)
    void trayIcon (G&, int w, int h);
}
