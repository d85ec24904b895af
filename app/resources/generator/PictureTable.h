#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Whether a picture covers its whole rectangle or lets what lies behind it
    show through (its corners are then fully transparent).
*/
enum class PictureGround
{
    opaque,
    transparent
};

using PictureDrawer = void (*) (juce::Graphics&, int width, int height);

/** One picture of the user interface. */
struct PictureSpec
{
    const char* identifier; // the binary-data identifier the user interface asks for
    const char* folder;     // kept apart by folder: two identifiers differ only in case
    int width;
    int height;
    PictureGround ground;
    PictureDrawer draw;
};

/** Every picture, in the order of the contact sheet. */
const std::vector<PictureSpec>& pictureTable();

/** The file name whose binary-data identifier is the picture's identifier
    ("BG_png" -> "BG.png", "_51_png" -> "51.png").
*/
juce::String pictureFileName (const PictureSpec&);

/** folder/fileName, with '/' separators. */
juce::String pictureRelativePath (const PictureSpec&);

/** Draws the picture into a new image of its size. */
juce::Image renderPicture (const PictureSpec&);
