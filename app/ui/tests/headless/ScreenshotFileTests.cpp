// Screenshots are written while another window-test run may be reading the
// folder for its contact sheet: a reader must only ever find whole pictures.
#include "../WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (ScreenshotFile, AReaderOfTheFolderNeverFindsHalfAPicture)
{
    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("shot.png");

    // Large enough that writing it takes a while; noise so it does not compress to nothing.
    juce::Image picture (juce::Image::RGB, 900, 700, false);
    juce::Random random (7);
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            picture.setPixelAt (x, y, juce::Colour (random.nextInt()).withAlpha (1.0f));
    ASSERT_TRUE (WindowsTest::savePng (picture, file));
    ASSERT_EQ (juce::ImageFileFormat::loadFrom (file).getBounds(), picture.getBounds());

    std::atomic<bool> writing { true };
    std::thread writer ([&] {
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE (WindowsTest::savePng (picture, file));
        writing = false;
    });
    int reads = 0, halfPictures = 0;
    while (writing)
    {
        // As the contact sheet lists and reads the folder.
        for (const auto& found : folder.findChildFiles (juce::File::findFiles, true, "*.png"))
        {
            juce::MemoryBlock bytes;
            if (! found.loadFileAsData (bytes))
                continue; // replaced between the listing and the read
            ++reads;
            juce::MemoryInputStream in (bytes, false);
            const auto image = juce::PNGImageFormat().decodeImage (in);
            halfPictures += image.getWidth() != picture.getWidth() || image.getHeight() != picture.getHeight();
        }
    }
    writer.join();
    EXPECT_GT (reads, 0);
    EXPECT_EQ (halfPictures, 0) << "of " << reads << " reads";
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 1) << "no temporary file left";
}
