// Message thread only.
#include "InfoWindow.h"

namespace
{
    // Fills, lays out and paints a read-only panel of name and value labels. The constructor
    // creates the labels; setDeviceInfo later replaces the value texts and stores the sync flag
    // that paint turns into the lamp's colour. The lamp's two rectangles are computed in resized
    // together with the label bounds, so the lamp has no area until the first layout. A row's name
    // and value share one rectangle and are kept apart by left and right justification.
    constexpr float headerFontHeight = 17.0f;
    constexpr float rowFontHeight = 14.0f;
    constexpr int headerHeight = 20;
    constexpr int rowHeight = 16;
    constexpr int sectionGap = 20;

    // Same order as the Row enum, which indexes both label arrays: an entry moved here alone would
    // stand beside another row's value. bitDepthRow has no entry because its name is the separate
    // label bitDepthName.
    const char* const rowTexts[] = { "Name",        "Model",       "Firmware",          "IP Address",
                                     "Mac Address", "Sample Rate", "Pull Up/Pull Down", "Sync" };
}

InfoWindow::InfoWindow()
{
    makeCloseCross (closeButton, *this);

    const auto left = juce::Justification::centredLeft;
    makePanelLabel (title, "INFO", headerFontHeight, left);
    makePanelLabel (networkHeader, "Network Sync", headerFontHeight, left);
    makePanelLabel (clockHeader, "Clock", headerFontHeight, left);
    makePanelLabel (bitDepthName, "Bit Depth", headerFontHeight, left);
    for (size_t i = 0; i < rowNames.size(); ++i)
        makePanelLabel (rowNames[i], rowTexts[i], rowFontHeight, left);
    // There are nine values but eight names, so the index test keeps i = 8 from reading past the
    // end of rowTexts. These texts are placeholders until setDeviceInfo runs.
    for (size_t i = 0; i < rowValues.size(); ++i)
        makePanelLabel (rowValues[i],
                        i < rowNames.size() ? rowTexts[i] : "Bit Depth",
                        rowFontHeight,
                        juce::Justification::centredRight);
}

void InfoWindow::setDeviceInfo (const juce::String& name, const juce::String& model, const juce::String& firmware,
                                const juce::String& ipAddress, const juce::String& macAddress, bool sync,
                                const juce::String& sampleRate, const juce::String& pullUp,
                                const juce::String& clockSync, const juce::String& bitDepth)
{
    const auto show = [this] (Row row, const juce::String& text) {
        rowValues[(size_t) row].setText (text, juce::dontSendNotification);
    };
    show (nameRow, name);
    show (modelRow, model);
    show (firmwareRow, firmware);
    show (ipRow, ipAddress);
    show (macRow, macAddress);
    networkSync = sync;
    show (sampleRateRow, sampleRate + " kHz");
    show (pullUpRow, pullUp);
    show (syncRow, clockSync);
    show (bitDepthRow, bitDepth + " bit");
    // The labels repaint themselves when their text changes, but the lamp is drawn by the panel's
    // own paint and needs this call.
    repaint();
}

void InfoWindow::paint (juce::Graphics& g)
{
    OverlayPanel::paint (g);
    g.setColour (lookAndFeel.mediumGrey);
    g.fillEllipse (lampDisc.toFloat());
    g.setColour (networkSync ? lookAndFeel.accentGreen : lookAndFeel.textGrey);
    g.fillEllipse (lampDot.toFloat());
}

void InfoWindow::resized()
{
    auto area = getLocalBounds();
    area.removeFromTop (marginTop);
    area.removeFromLeft (marginLeft);
    area.removeFromRight (marginRight);

    // Cuts each row off the top of the captured area, so the order of the calls below is the order
    // on screen.
    const auto place = [&area] (juce::Label& name, juce::Label* value, int height) {
        const auto row = area.removeFromTop (height);
        name.setBounds (row);
        if (value != nullptr)
            value->setBounds (row);
        return row;
    };

    place (title, nullptr, headerHeight);
    area.removeFromTop (sectionGap);
    for (auto row : { nameRow, modelRow, firmwareRow, ipRow, macRow })
        place (rowNames[(size_t) row], &rowValues[(size_t) row], rowHeight);

    area.removeFromTop (sectionGap);
    const auto networkRow = place (networkHeader, nullptr, headerHeight);
    // A 20 pixel square at the right end of the header row, less 1 on each side, gives an 18 x 18
    // disc; taking 6 more off each side leaves a 6 x 6 dot.
    lampDisc = networkRow.withLeft (networkRow.getRight() - headerHeight).withHeight (headerHeight).reduced (1);
    lampDot = lampDisc.reduced (6);

    area.removeFromTop (sectionGap);
    place (clockHeader, nullptr, headerHeight);
    area.removeFromTop (sectionGap);
    for (auto row : { sampleRateRow, pullUpRow, syncRow })
        place (rowNames[(size_t) row], &rowValues[(size_t) row], rowHeight);

    area.removeFromTop (sectionGap);
    place (bitDepthName, &rowValues[(size_t) bitDepthRow], headerHeight);

    placeCloseCross (closeButton);
}

void InfoWindow::buttonClicked (juce::Button* button)
{
    if (button == &closeButton)
        setVisible (false);
}
