/*
 * Arranges one cell per picture in rows from left to right, then draws each picture with a
 * two-line label onto a sheet of fixed width. The layout runs first because the sheet's height
 * follows from it. Specs, cells and pictures are matched by index, so the caller must pass one
 * image per spec in the same order. The label text is measured and drawn from the same function
 * and the same font heights, which must stay in step.
 */
#include "ContactSheet.h"

#include "Artwork.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int sheetWidth = 1900;
    constexpr int margin = 16;
    // A 4-pixel gap and two text lines of 15 pixels each.
    constexpr int labelHeight = 34;
    constexpr int smallPictureLimit = 60; // pictures this small are also shown three times larger
    constexpr int enlargement = 3;
    // Compared with the width alone. Larger pictures are shown as a square, which keeps their
    // proportions only if they are square themselves.
    constexpr int largePictureLimit = 1000;
    constexpr int largeShownSize = 128;
    constexpr float identifierTextHeight = 14.0f;
    constexpr float descriptionTextHeight = 13.0f;

    const juce::Colour sheetGround { 0xff5a5f66u };
    const juce::Colour chequerA { 0xff2b3a4fu };
    const juce::Colour chequerB { 0xff3b4d66u };
    const juce::Colour labelColour { 0xffe8e8e8u };

    struct Cell
    {
        juce::Rectangle<int> actual;   // the picture at its own size
        juce::Rectangle<int> enlarged; // empty unless shown larger
        juce::Rectangle<int> label;
    };

    juce::String describe (const PictureSpec& picture)
    {
        return juce::String (picture.width) + " x " + juce::String (picture.height)
               + (picture.ground == PictureGround::transparent ? ", transparent" : ", opaque")
               + (picture.width > largePictureLimit ? ", shown at " + juce::String (largeShownSize) : juce::String());
    }

    std::vector<Cell> layOut (const std::vector<PictureSpec>& specs, int& sheetHeight)
    {
        std::vector<Cell> cells;
        int x = margin, y = margin, rowHeight = 0;
        // Measured in the fonts they are drawn in, or long identifiers are cut off.
        const auto identifierFont = Art::font (identifierTextHeight);
        const auto descriptionFont = Art::font (descriptionTextHeight);

        for (auto& picture : specs)
        {
            const bool large = picture.width > largePictureLimit;
            // The longer side decides, so 60 x 60 is enlarged and 60 x 61 is not.
            const bool small = std::max (picture.width, picture.height) <= smallPictureLimit;
            const int shownW = large ? largeShownSize : picture.width;
            const int shownH = large ? largeShownSize : picture.height;
            const int bigW = small ? picture.width * enlargement : 0;
            const int bigH = small ? picture.height * enlargement : 0;
            const int labelW = (int) std::ceil (std::max (identifierFont.getStringWidthFloat (picture.identifier),
                                                          descriptionFont.getStringWidthFloat (describe (picture))));
            // A 40 x 40 picture takes 40 + 8 + 120 = 168 pixels across, or more if its label is
            // wider, and 120 + 34 = 154 down.
            const int cellW = std::max (shownW + (small ? 8 + bigW : 0), labelW);
            const int cellH = std::max (shownH, bigH) + labelHeight;

            // The second condition keeps a cell wider than the sheet on the row it would start;
            // without it an empty row would be added first.
            if (x + cellW > sheetWidth - margin && x > margin)
            {
                x = margin;
                y += rowHeight + margin;
                rowHeight = 0;
            }

            Cell cell;
            cell.actual = { x, y, shownW, shownH };
            if (small)
                cell.enlarged = { x + shownW + 8, y, bigW, bigH };
            // Placed below the taller of the two views and as wide as the cell, which is never
            // narrower than the measured text.
            cell.label = { x, y + std::max (shownH, bigH) + 4, cellW, labelHeight - 4 };
            cells.push_back (cell);

            x += cellW + margin * 2;
            rowHeight = std::max (rowHeight, cellH);
        }
        // With no specs this is 16 + 0 + 16 = 32, so the sheet still has a valid size.
        sheetHeight = y + rowHeight + margin;
        return cells;
    }

    void chequer (juce::Graphics& g, juce::Rectangle<int> area)
    {
        constexpr int square = 6;
        juce::Graphics::ScopedSaveState state (g);
        // Squares at the right and bottom edges may reach past the area when its size is not a
        // multiple of 6; the clip cuts them off.
        g.reduceClipRegion (area);
        for (int y = area.getY(); y < area.getBottom(); y += square)
            for (int x = area.getX(); x < area.getRight(); x += square)
            {
                // Counted from the area's own corner, so the pattern starts with the same colour
                // wherever the picture lies.
                g.setColour ((((x - area.getX()) / square + (y - area.getY()) / square) % 2) == 0 ? chequerA
                                                                                                  : chequerB);
                g.fillRect (x, y, square, square);
            }
    }

    void showPicture (juce::Graphics& g, const juce::Image& picture, juce::Rectangle<int> area, bool transparent)
    {
        if (transparent)
            chequer (g, area);
        // Nearest-neighbour sampling, so each pixel of a small picture shows as a sharp 3 x 3
        // block.
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.setOpacity (1.0f); // drawImage takes the current colour's alpha
        g.drawImage (picture, area.toFloat());
        g.setColour (labelColour.withAlpha (0.35f));
        // Drawn one pixel outside the area, so the border covers nothing of the picture.
        g.drawRect (area.expanded (1), 1);
    }
}

juce::Image makeContactSheet (const std::vector<PictureSpec>& specs, const std::vector<juce::Image>& pictures)
{
    int sheetHeight = 0;
    const auto cells = layOut (specs, sheetHeight);

    // A software image keeps its pixels in ordinary memory and is drawn by JUCE's own renderer,
    // not by the platform's.
    juce::Image sheet (juce::Image::RGB, sheetWidth, sheetHeight, true, juce::SoftwareImageType());
    juce::Graphics g (sheet);
    g.fillAll (sheetGround);

    for (size_t i = 0; i < specs.size(); ++i)
    {
        const auto& picture = specs[i];
        const auto& cell = cells[i];
        const bool transparent = picture.ground == PictureGround::transparent;
        showPicture (g, pictures[i], cell.actual, transparent);
        if (! cell.enlarged.isEmpty())
            showPicture (g, pictures[i], cell.enlarged, transparent);

        auto label = cell.label.toFloat();
        Art::text (g,
                   picture.identifier,
                   label.removeFromTop (15.0f),
                   juce::Justification::topLeft,
                   labelColour,
                   identifierTextHeight);
        Art::text (g,
                   describe (picture),
                   label,
                   juce::Justification::topLeft,
                   labelColour.withAlpha (0.7f),
                   descriptionTextHeight);
    }
    return sheet;
}
