// Alert windows are top-level windows and need a display: this binary runs
// under Xvfb (see CMakeLists.txt).
#include "ui/look/Brolix_LookAndFeel.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
    class JuceWindowEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            // Without an application object JUCE ends the process on an X error.
            juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
            initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        }

        void TearDown() override { initialiser.reset(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    };

    [[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceWindowEnvironment);

    std::unique_ptr<juce::AlertWindow> createAlert (juce::LookAndFeel_V4& lookAndFeel, juce::Component* associated,
                                                    bool frameworkOnly)
    {
        const auto icon = juce::MessageBoxIconType::WarningIcon;
        if (frameworkOnly)
            return std::unique_ptr<juce::AlertWindow> (lookAndFeel.LookAndFeel_V2::createAlertWindow (
                "Temperature", "Device is too hot", "OK", "Cancel", {}, icon, 2, associated));

        return std::unique_ptr<juce::AlertWindow> (lookAndFeel.createAlertWindow (
            "Temperature", "Device is too hot", "OK", "Cancel", {}, icon, 2, associated));
    }

    std::vector<juce::Rectangle<int>> buttonBounds (juce::AlertWindow& window)
    {
        std::vector<juce::Rectangle<int>> bounds;
        for (auto* child : window.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                bounds.push_back (button->getBounds());
        return bounds;
    }
}

TEST (AlertWindow, RaisedForOneOfOurComponentsIsLargerRedOutlinedAndLightGrey)
{
    Brolix_LookAndFeel lookAndFeel;
    juce::Component owner;
    owner.setLookAndFeel (&lookAndFeel);
    juce::Component child;
    owner.addChildComponent (child);

    auto window = createAlert (lookAndFeel, &child, false);
    auto reference = createAlert (lookAndFeel, &child, true);
    reference->setLookAndFeel (&lookAndFeel);

    EXPECT_EQ (&window->getLookAndFeel(), &lookAndFeel) << "found through the component's parent";
    EXPECT_EQ (window->getWidth(), reference->getWidth() + 50);
    EXPECT_EQ (window->getHeight(), reference->getHeight() + 50);
    EXPECT_EQ (window->getBounds().getCentre(), reference->getBounds().getCentre());

    const auto moved = buttonBounds (*window);
    const auto original = buttonBounds (*reference);
    ASSERT_EQ (moved.size(), 2u);
    ASSERT_EQ (original.size(), 2u);
    for (size_t i = 0; i < moved.size(); ++i)
        EXPECT_EQ (moved[i], original[i] + juce::Point<int> (25, 40));

    const int w = window->getWidth(), h = window->getHeight();
    const auto image = TestImages::paint (w, h, [&] (juce::Graphics& g) { window->paintEntireComponent (g, false); });
    EXPECT_TRUE (TestImages::pixelNear (image, 0, h / 2, lookAndFeel.alertRed, 8)) << "outline";
    EXPECT_TRUE (TestImages::pixelNear (image, w - 5, h - 5, lookAndFeel.lightGrey)) << "background";

    owner.setLookAndFeel (nullptr);
}

TEST (AlertWindow, WithoutAComponentKeepsTheDefaultLookAndFeel)
{
    Brolix_LookAndFeel lookAndFeel;
    auto window = createAlert (lookAndFeel, nullptr, false);
    EXPECT_EQ (&window->getLookAndFeel(), &juce::LookAndFeel::getDefaultLookAndFeel());
}
