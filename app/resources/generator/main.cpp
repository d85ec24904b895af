// Draws every picture of the user interface into PNG files, and a contact
// sheet of them all, so that the pictures are made by the build from code.
//
// usage: brolix_picture_generator <output folder> <contact sheet> <picture path>...
// The picture paths (relative to the output folder) are the files the build
// compiles in; they must match the table exactly, so neither side can drift.

#include "ContactSheet.h"
#include "PictureTable.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
    bool writePng (const juce::Image& image, const juce::File& file)
    {
        juce::MemoryOutputStream png;
        if (! juce::PNGImageFormat().writeImageToStream (image, png))
            return false;
        if (! file.getParentDirectory().createDirectory())
            return false;
        return file.replaceWithData (png.getData(), png.getDataSize());
    }

    bool sameSet (juce::StringArray a, juce::StringArray b)
    {
        a.sort (false);
        b.sort (false);
        return a == b;
    }
}

int main (int argc, char* argv[])
{
    if (argc < 3)
    {
        std::cerr << "usage: brolix_picture_generator <output folder> <contact sheet> <picture path>...\n";
        return 2;
    }

    // Painting needs no display; the initialiser is here so that JUCE's
    // shutdown frees the embedded typeface and its glyph cache.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;

    const juce::File outputFolder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File contactSheet (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    juce::StringArray requested;
    for (int i = 3; i < argc; ++i)
        requested.add (argv[i]);

    const auto& table = pictureTable();
    juce::StringArray drawn;
    for (auto& picture : table)
        drawn.add (pictureRelativePath (picture));

    if (! sameSet (requested, drawn))
    {
        std::cerr << "brolix_picture_generator: the build's picture list and the drawing table differ\n";
        for (auto& path : requested)
            if (! drawn.contains (path))
                std::cerr << "  not drawn: " << path << "\n";
        for (auto& path : drawn)
            if (! requested.contains (path))
                std::cerr << "  not in the build: " << path << "\n";
        return 1;
    }

    std::vector<juce::Image> pictures;
    for (auto& picture : table)
    {
        pictures.push_back (renderPicture (picture));
        const auto file = outputFolder.getChildFile (pictureRelativePath (picture));
        if (! writePng (pictures.back(), file))
        {
            std::cerr << "brolix_picture_generator: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }

    if (! writePng (makeContactSheet (table, pictures), contactSheet))
    {
        std::cerr << "brolix_picture_generator: cannot write " << contactSheet.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
