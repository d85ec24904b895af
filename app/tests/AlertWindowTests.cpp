// Alert windows are top-level windows and need a display: this binary runs
// under Xvfb (see CMakeLists.txt).
#include "ui/look/Brolix_LookAndFeel.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
    // Keeps JUCE's GUI system up for the whole run: gtest calls SetUp of a global environment once
    // before the first test and TearDown once after the last, so a test can create windows without
    // any setup of its own.
    class JuceWindowEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            // Without an application object JUCE ends the process on an X error.
            juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
            // Starts JUCE's message manager and makes the calling thread the message thread, which
            // is where components and windows have to be used. The factory above is set first so
            // that it is in place when JUCE comes up.
            initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        }

        void TearDown() override { initialiser.reset(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    };

    // gtest takes ownership of the pointer and deletes it, so nothing here may. The variable
    // exists for the side effect of its initialiser, which registers the environment before the
    // tests are run.
    [[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceWindowEnvironment);

    // With frameworkOnly the qualified call bypasses virtual dispatch and runs JUCE's own
    // implementation on the same object, which gives a baseline to measure the override against.
    // The caller owns the raw pointer that createAlertWindow returns, hence the unique_ptr.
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

    // The bounds are relative to the window and come in child order, so the lists of two windows
    // can be compared index by index.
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
    // Declared before the components and windows, so it is destroyed after them and outlives their
    // use of it.
    Brolix_LookAndFeel lookAndFeel;
    juce::Component owner;
    owner.setLookAndFeel (&lookAndFeel);
    juce::Component child;
    owner.addChildComponent (child);

    auto window = createAlert (lookAndFeel, &child, false);
    auto reference = createAlert (lookAndFeel, &child, true);
    // Puts the reference under the same look, so the differences measured below come from what
    // createAlertWindow does and not from two different looks.
    reference->setLookAndFeel (&lookAndFeel);

    EXPECT_EQ (&window->getLookAndFeel(), &lookAndFeel) << "found through the component's parent";
    EXPECT_EQ (window->getWidth(), reference->getWidth() + 50);
    EXPECT_EQ (window->getHeight(), reference->getHeight() + 50);
    EXPECT_EQ (window->getBounds().getCentre(), reference->getBounds().getCentre());

    // The window grows by 50 in both directions around the same centre. Buttons shift by 25
    // horizontally, half the growth, but by 40 vertically, which leaves 10 of the extra height
    // below them. A button at (30, 80) in the reference is expected at (55, 120).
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

TEST (AlertWindow, HasTheFrameworksButtonsAndKeysForOneTwoAndThreeButtons)
{
    Brolix_LookAndFeel lookAndFeel;
    // Besides return and escape, these are the first letters of the three button texts.
    const juce::KeyPress keys[] = { juce::KeyPress (juce::KeyPress::returnKey),
                                    juce::KeyPress (juce::KeyPress::escapeKey),
                                    juce::KeyPress ('o'),
                                    juce::KeyPress ('c'),
                                    juce::KeyPress ('r') };
    for (int count = 1; count <= 3; ++count)
    {
        const auto create = [&] (bool frameworkOnly) {
            const auto icon = juce::MessageBoxIconType::WarningIcon;
            return std::unique_ptr<juce::AlertWindow> (
                frameworkOnly ? lookAndFeel.LookAndFeel_V2::createAlertWindow (
                    "Title", "Message", "OK", "Cancel", "Retry", icon, count, nullptr)
                              : lookAndFeel.createAlertWindow (
                                  "Title", "Message", "OK", "Cancel", "Retry", icon, count, nullptr));
        };
        auto ours = create (false);
        auto framework = create (true);
        ASSERT_EQ (ours->getNumButtons(), count);
        ASSERT_EQ (framework->getNumButtons(), count);
        // The returned pointers belong to the window, so they are valid only while it lives.
        const auto buttons = [] (juce::AlertWindow& window) {
            std::vector<juce::Button*> found;
            for (auto* child : window.getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (child))
                    found.push_back (button);
            return found;
        };
        const auto mine = buttons (*ours), theirs = buttons (*framework);
        ASSERT_EQ (mine.size(), theirs.size());
        for (size_t i = 0; i < mine.size(); ++i)
        {
            EXPECT_EQ (mine[i]->getButtonText(), theirs[i]->getButtonText()) << count << " buttons, button " << i;
            for (const auto& key : keys)
            {
                // The framework's window is the oracle: a key that it leaves unregistered must be
                // unregistered here too. Pairing by index also pins the order of the buttons.
                EXPECT_EQ (mine[i]->isRegisteredForShortcut (key), theirs[i]->isRegisteredForShortcut (key))
                    << count << " buttons, button " << i << ", key " << key.getTextDescription();
            }
        }
    }
}

// Several devices can overheat at once: each alert takes its own clicks, in
// whatever order the window system stacks them, while the window behind them
// stays blocked.
TEST (AlertWindow, OpenAlertsTakeEachOthersClicksAndTheWindowBehindStaysBlocked)
{
    Brolix_LookAndFeel lookAndFeel;
    juce::Component behind;
    behind.setLookAndFeel (&lookAndFeel);
    behind.setSize (400, 300);
    behind.addToDesktop (0);
    behind.setVisible (true);

    const auto icon = juce::MessageBoxIconType::WarningIcon;
    std::vector<std::unique_ptr<juce::AlertWindow>> alerts;
    for (const char* device : { "Mic-1", "Mic-2", "Mic-3" })
    {
        alerts.emplace_back (lookAndFeel.createAlertWindow ("Hot", device, "OK", {}, {}, icon, 1, &behind));
        // The last argument tells JUCE not to delete the window when it is dismissed. The
        // unique_ptr owns it, so passing true would lead to a double deletion.
        alerts.back()->enterModalState (false, nullptr, false);
    }
    for (size_t i = 0; i < alerts.size(); ++i)
    {
        for (auto* child : alerts[i]->getChildren())
        {
            auto* button = dynamic_cast<juce::Button*> (child);
            // Mic-3 entered the modal state last and is the current modal component. JUCE would by
            // default block the buttons of Mic-1 and Mic-2 behind it, so those two alerts are the
            // real subject of the check.
            EXPECT_TRUE (button == nullptr || ! button->isCurrentlyBlockedByAnotherModalComponent()) << "alert " << i;
        }
    }
    EXPECT_TRUE (behind.isCurrentlyBlockedByAnotherModalComponent());

    // Destroying the windows ends their modal states, which must release the window behind at
    // once.
    alerts.clear();
    EXPECT_FALSE (behind.isCurrentlyBlockedByAnotherModalComponent());
    behind.setLookAndFeel (nullptr);
}
