// A field ended leaves nothing behind: whatever way a person ends it (Return,
// Escape, a click elsewhere, Tab to another control), the window
// looks exactly as it does with the same value set without the field, by the
// field's own slider, or for a channel name by another controller. Compared
// pixel by pixel, the meters, peak lights and level readings (which move with
// the levels) masked.
#include "TextEntryHold.h"

#include "ui/main/TextEntry.h"

#include <array>
#include <cmath>

using namespace textentry;

namespace
{
    enum class FieldKind
    {
        plindarGainBox,
        qvrGainBox,
        qvrCalibrationTrimBox,
        tandiTrimBox,
        tandiChannelName
    };

    enum class FieldEnd
    {
        returnKey,
        escapeKey,
        clickElsewhere,
        tabToAnotherControl
    };

    const char* nameOf (FieldKind kind)
    {
        switch (kind)
        {
            case FieldKind::plindarGainBox:
                return "PlindarGainBox";
            case FieldKind::qvrGainBox:
                return "QvrGainBox";
            case FieldKind::qvrCalibrationTrimBox:
                return "QvrCalibrationTrimBox";
            case FieldKind::tandiTrimBox:
                return "TandiTrimBox";
            case FieldKind::tandiChannelName:
                return "TandiChannelName";
        }
        return "?";
    }

    const char* nameOf (FieldEnd end)
    {
        switch (end)
        {
            case FieldEnd::returnKey:
                return "Return";
            case FieldEnd::escapeKey:
                return "Escape";
            case FieldEnd::clickElsewhere:
                return "ClickElsewhere";
            case FieldEnd::tabToAnotherControl:
                return "Tab";
        }
        return "?";
    }

    using FieldEndCase = std::tuple<FieldKind, FieldEnd>;

    class FieldEndOnScreen : public TextEntryHold, public ::testing::WithParamInterface<FieldEndCase>
    {
    protected:
        FieldKind kind() const { return std::get<0> (GetParam()); }
        FieldEnd end() const { return std::get<1> (GetParam()); }

        std::string device() const
        {
            switch (kind())
            {
                case FieldKind::plindarGainBox:
                    return "Plindar-Amb";
                case FieldKind::qvrGainBox:
                case FieldKind::qvrCalibrationTrimBox:
                    return qvr;
                case FieldKind::tandiTrimBox:
                case FieldKind::tandiChannelName:
                    return tandi;
            }
            return {};
        }

        DeviceModel model() const
        {
            switch (kind())
            {
                case FieldKind::plindarGainBox:
                    return DeviceModel::plindarVelo;
                case FieldKind::qvrGainBox:
                case FieldKind::qvrCalibrationTrimBox:
                    return DeviceModel::qvrVelo;
                case FieldKind::tandiTrimBox:
                case FieldKind::tandiChannelName:
                    return DeviceModel::brolixTandi;
            }
            return DeviceModel::unknown;
        }

        static constexpr int nameChannel = 2;
        bool isName() const { return kind() == FieldKind::tandiChannelName; }
        bool isCalibration() const { return kind() == FieldKind::qvrCalibrationTrimBox; }
        bool isTrim() const { return kind() == FieldKind::tandiTrimBox || isCalibration(); }

        /** The slider the value is set by without the field (none for a name). */
        juce::Slider& slider()
        {
            if (isCalibration())
                return main->calibration.calibrationTrims[0];
            return isTrim() ? main->channelStrip.trimSliders[0] : main->mic.mainGainSlider;
        }

        /** What shows the value in its box: a slider paired with the slider, or the slider itself. */
        juce::Slider& valueBox()
        {
            if (isCalibration())
                return slider();
            return isTrim() ? main->channelStrip.trimValues[0] : main->mic.mainGainValue;
        }

        /** The window showing the field's view: the calibration view opened as the person opens it. */
        void showTheFieldsView()
        {
            showDevice (device(), model());
            if (isCalibration())
                openCalibration();
        }

        double heldByTheDevice()
        {
            const auto record = main->getSelectedDeviceRecord();
            return isCalibration() ? record.calibrationTrim[0] : isTrim() ? record.trim[0] : record.mainGain;
        }

        /** The label the person types into. */
        juce::Label& field()
        {
            return isName() ? main->channelStrip.nameLabels[(size_t) nameChannel] : valueBoxOf (valueBox());
        }

        /** Sets the n-th of two values without the field: a click on the slider where it shows the value, or
            for a name, another controller's. Waits until the device holds it and the window shows it. */
        void setWithoutTheField (size_t n)
        {
            if (isName())
            {
                ASSERT_TRUE (simDid ("label " + tandi + " " + std::to_string (nameChannel + 1) + " " + names[n]));
                ASSERT_TRUE (simDid ("unsolicited " + tandi));
            }
            else
            {
                auto& s = slider();
                const double wanted = isTrim() ? (n == 0 ? -1.5 : 1.0) : (n == 0 ? 12.0 : 20.0);
                const auto position = (int) std::lround (s.getPositionOfValue (wanted));
                const auto bounds = s.getScreenBounds();
                input.clickAt (s.isVertical() ? juce::Point<int> { bounds.getCentreX(), bounds.getY() + position }
                                              : juce::Point<int> { bounds.getX() + position, bounds.getCentreY() });
                ASSERT_TRUE (pumpUntil ([&] { return s.getValue() != values[1 - n]; }, 5000))
                    << "the click on the slider moved it nowhere";
                values[n] = s.getValue();
            }
            ASSERT_TRUE (pumpUntil ([&] { return shows (n); }))
                << "the device never held what was set without the field: " << what();
        }

        /** What the person types for the n-th value. */
        std::string typed (size_t n) const
        {
            if (isName())
                return names[n];
            return (isTrim() ? juce::String (values[n], 1) : juce::String (juce::roundToInt (values[n]))).toStdString();
        }

        /** Whether the device holds the n-th value and the window shows it, the field ended. */
        bool shows (size_t n)
        {
            if (field().getCurrentTextEditor() != nullptr)
                return false;
            const auto record = main->getSelectedDeviceRecord();
            if (isName())
                return record.txChannelNames[(size_t) nameChannel] == names[n]
                       && field().getText() == juce::String (names[n]);
            const double held = heldByTheDevice();
            return std::abs (held - values[n]) < 0.05 && slider().getValue() == values[n]
                   && valueBox().getValue() == values[n];
        }

        std::string what()
        {
            const auto record = main->getSelectedDeviceRecord();
            if (isName())
                return "the device holds " + record.txChannelNames[(size_t) nameChannel] + ", the window shows "
                       + field().getText().toStdString();
            return "the device holds " + std::to_string (heldByTheDevice()) + ", the slider shows "
                   + std::to_string (slider().getValue());
        }

        void openAndType (size_t n)
        {
            if (isName())
                typeIntoName (field(), typed (n));
            else
                typeInto (
                    field(), isCalibration() ? static_cast<juce::Component&> (field()) : valueBox(), 1, typed (n));
        }

        void endTheField()
        {
            switch (end())
            {
                case FieldEnd::returnKey:
                    input.pressKey (XInput::returnKey);
                    break;
                case FieldEnd::escapeKey:
                    input.pressKey (XInput::escapeKey);
                    break;
                case FieldEnd::clickElsewhere:
                    input.clickCentreOf (main->header.devicesLabel);
                    break;
                case FieldEnd::tabToAnotherControl:
                    leaveByTab();
                    break;
            }
        }

        /** Tab hands the keyboard to the next control; where that is the next value box, it opens (as Tab
            opens a field), and is left as it was by Escape. */
        void leaveByTab()
        {
            input.pressKey (XInput::tabKey);
            // The next box opens as the keyboard reaches it, before the field's own end.
            ASSERT_TRUE (pumpUntil ([&] { return field().getCurrentTextEditor() == nullptr; }, 5000))
                << "Tab did not end the field";
            auto* next = TextEntry::findOpen (*main);
            if (next == nullptr || next == &field())
                return;
            input.pressKey (XInput::escapeKey);
            ASSERT_TRUE (pumpUntil ([&] { return TextEntry::findOpen (*main) == nullptr; }, 5000))
                << "Escape did not end the field Tab opened";
        }

        /** The window as it stands, the pointer away from it (no control drawn as hovered), the moving
            meters and peak lights masked. */
        juce::Image stillWindow (const juce::String& shotName)
        {
            input.moveTo ({ 0, 0 });
            pumpFor (400);
            auto image = main->createComponentSnapshot (main->getLocalBounds(), true, 1.0f);
            {
                juce::Graphics g (image);
                g.setColour (juce::Colours::magenta);
                auto mask = [&] (juce::Component& moving) {
                    if (moving.isShowing())
                        g.fillRect (main->getLocalArea (&moving, moving.getLocalBounds()));
                };
                for (auto& meter : main->mic.meters)
                    mask (meter);
                for (auto& light : main->mic.peakLights)
                    mask (light);
                for (auto& meter : main->channelStrip.preampMeters)
                    mask (meter);
                for (auto& level : main->calibration.calibrationValueLabels)
                    mask (level);
            }
            const auto file =
                juce::File (BROLIX_SCREENSHOT_DIR).getChildFile ("field-end").getChildFile (shotName + ".png");
            EXPECT_TRUE (WindowsTest::savePng (image, file)) << shotName;
            return image;
        }

        /** The smallest rectangle holding every pixel that differs (empty when none does). */
        static juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b)
        {
            if (a.getBounds() != b.getBounds())
                return a.getBounds().getUnion (b.getBounds());
            const juce::Image::BitmapData pixelsA (a, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData pixelsB (b, juce::Image::BitmapData::readOnly);
            juce::Rectangle<int> area;
            for (int y = 0; y < a.getHeight(); ++y)
                for (int x = 0; x < a.getWidth(); ++x)
                    if (pixelsA.getPixelColour (x, y) != pixelsB.getPixelColour (x, y))
                        area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
            return area;
        }

        const std::array<std::string, 2> names { "Kick", "Snare" };
        std::array<double, 2> values { 0.0, 0.0 };
    };
}

TEST_P (FieldEndOnScreen, TheWindowLooksAsWithTheValueSetWithoutTheField)
{
    showTheFieldsView();
    if (HasFatalFailure())
        return;
    const juce::String shot = juce::String (nameOf (kind())) + "-" + nameOf (end());
    std::array<juce::Image, 2> setWithout;
    for (size_t n = 0; n < 2; ++n)
    {
        setWithoutTheField (n);
        if (HasFatalFailure())
            return;
        setWithout[n] = stillWindow (shot + "-set-without-" + juce::String ((int) n));
    }

    // The first value typed over the second; Escape keeps the second.
    openAndType (0);
    if (HasFatalFailure())
        return;
    endTheField();
    const size_t kept = end() == FieldEnd::escapeKey ? 1 : 0;
    ASSERT_TRUE (pumpUntil ([&] { return shows (kept); }))
        << "after the field's end the window does not show the value " << typed (kept) << ": " << what();
    const auto after = stillWindow (shot + "-after-the-field");
    const auto differing = differingArea (after, setWithout[kept]);
    EXPECT_TRUE (differing.isEmpty()) << "the window differs after the field's end within " << differing.toString()
                                      << " (x, y, width, height in the window; see field-end/" << shot << "-*.png)";
}

INSTANTIATE_TEST_SUITE_P (MainWindowTest, FieldEndOnScreen,
                          ::testing::Combine (::testing::Values (FieldKind::plindarGainBox, FieldKind::qvrGainBox,
                                                                 FieldKind::qvrCalibrationTrimBox,
                                                                 FieldKind::tandiTrimBox, FieldKind::tandiChannelName),
                                              ::testing::Values (FieldEnd::returnKey, FieldEnd::escapeKey,
                                                                 FieldEnd::clickElsewhere,
                                                                 FieldEnd::tabToAnotherControl)),
                          [] (const auto& info) {
                              return std::string (nameOf (std::get<0> (info.param))) + "_"
                                     + nameOf (std::get<1> (info.param));
                          });
