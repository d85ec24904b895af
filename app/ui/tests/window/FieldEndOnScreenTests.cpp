// A field ended leaves nothing behind: whatever way a person ends it (Return,
// Escape, a click elsewhere, Tab to another control), the window looks exactly
// as it does with the same value set without the field: by the field's own
// slider or knob, for a channel name by another controller, for a text field
// of the calibration view by the program, the keyboard never in it. Compared
// pixel by pixel, the meters, peak lights and level readings (which move with
// the levels) masked.
#include "TextEntryHold.h"

#include "ui/main/TextEntry.h"

#include "engine/tests/SameOnTheDevice.h"

#include <array>
#include <cmath>
#include <vector>

using namespace textentry;

namespace
{
    enum class FieldKind
    {
        plindarGainBox,
        qvrGainBox,
        qvrCalibrationTrimBox,
        tandiTrimBox,
        tandiChannelName,
        qvrLevelBox,
        qvrPatternLevelBox,
        plindarMakeUpGainBox,
        qvrPatternBox,
        plindarPatternBox,
        plindarWidthBox,
        plindarRotationBox,
        plindarTiltBox,
        plindarRollBox,
        qvrCalibrationRegisterField,
        qvrCalibrationValueField
    };

    enum class FieldEnd
    {
        returnKey,
        escapeKey,
        clickElsewhere,
        tabToAnotherControl
    };

    /** Where the field shows: the device's view as it starts, its pattern
        mode (chosen by a click on the mode's button), or its calibration view. */
    enum class View
    {
        asItStarts,
        patternMode,
        calibration
    };

    /** How the value is set without the field. */
    enum class SetBy
    {
        clickOnTheSlider,
        dragOnTheKnob,
        anotherController,
        textWithoutTheKeyboard
    };

    using SliderOf = juce::Slider* (*) (MainComponent&);

    template <juce::Slider MicrophonePanel::*slider>
    juce::Slider* mic (MainComponent& main)
    {
        return &(main.mic.*slider);
    }

    juce::Slider* firstCalibrationTrim (MainComponent& main) { return &main.calibration.calibrationTrims[0]; }
    juce::Slider* firstTrim (MainComponent& main) { return &main.channelStrip.trimSliders[0]; }
    juce::Slider* firstTrimBox (MainComponent& main) { return &main.channelStrip.trimValues[0]; }
    juce::TextEditor* registerField (MainComponent& main) { return &main.calibration.registerEditor; }
    juce::TextEditor* valueField (MainComponent& main) { return &main.calibration.valueEditor; }

    struct Field
    {
        FieldKind kind;
        const char* name;
        const char* device;
        DeviceModel model;
        View view;
        SetBy setBy;
        SliderOf control; // what sets the value without the field (none for a name)
        SliderOf box;     // what shows it in its box: a slider paired with the control, or the control itself
        float (*held) (const DeviceRecord&);
        std::array<double, 2> wanted;        // as the box shows them: two values the device takes
        int decimals;                        // as the person types them
        double knobSign = 1.0;               // the control's value for the box's (the tilt knob turns the other way)
        std::array<const char*, 2> texts {}; // a name's or a text field's two texts
        juce::TextEditor* (*editor) (MainComponent&) = nullptr; // a text field's editor (its own field)
    };

    const auto mainGain = [] (const DeviceRecord& r) { return r.mainGain; };

    // clang-format off
    const Field fields[] = {
        { FieldKind::plindarGainBox, "PlindarGainBox", "Plindar-Amb", DeviceModel::plindarVelo, View::asItStarts,
          SetBy::clickOnTheSlider, mic<&MicrophonePanel::mainGainSlider>, mic<&MicrophonePanel::mainGainValue>,
          mainGain, { 12.0, 20.0 }, 0 },
        { FieldKind::qvrGainBox, "QvrGainBox", "QVR-Mic", DeviceModel::qvrVelo, View::asItStarts,
          SetBy::clickOnTheSlider, mic<&MicrophonePanel::mainGainSlider>, mic<&MicrophonePanel::mainGainValue>,
          mainGain, { 12.0, 20.0 }, 0 },
        { FieldKind::qvrCalibrationTrimBox, "QvrCalibrationTrimBox", "QVR-Mic", DeviceModel::qvrVelo, View::calibration,
          SetBy::clickOnTheSlider, firstCalibrationTrim, firstCalibrationTrim,
          [] (const DeviceRecord& r) { return r.calibrationTrim[0]; }, { -1.5, 1.0 }, 1 },
        { FieldKind::tandiTrimBox, "TandiTrimBox", "Tandi-8ch", DeviceModel::brolixTandi, View::asItStarts,
          SetBy::clickOnTheSlider, firstTrim, firstTrimBox,
          [] (const DeviceRecord& r) { return r.trim[0]; }, { -1.5, 1.0 }, 1 },
        { FieldKind::tandiChannelName, "TandiChannelName", "Tandi-8ch", DeviceModel::brolixTandi, View::asItStarts,
          SetBy::anotherController, nullptr, nullptr,
          nullptr, {}, 0, 1.0, { "Kick", "Snare" } },
        // One level pair shows the level of the mode on screen, each mode's its own field of the device.
        { FieldKind::qvrLevelBox, "QvrLevelBox", "QVR-Mic", DeviceModel::qvrVelo, View::asItStarts,
          SetBy::clickOnTheSlider, mic<&MicrophonePanel::levelSlider>, mic<&MicrophonePanel::levelValue>,
          [] (const DeviceRecord& r) { return r.levelUnprocessed; }, { 6.0, 15.0 }, 0 },
        { FieldKind::qvrPatternLevelBox, "QvrPatternLevelBox", "QVR-Mic", DeviceModel::qvrVelo, View::patternMode,
          SetBy::clickOnTheSlider, mic<&MicrophonePanel::levelSlider>, mic<&MicrophonePanel::levelValue>,
          [] (const DeviceRecord& r) { return r.levelPattern; }, { 6.0, 15.0 }, 0 },
        { FieldKind::plindarMakeUpGainBox, "PlindarMakeUpGainBox", "Plindar-Amb", DeviceModel::plindarVelo, View::patternMode,
          SetBy::clickOnTheSlider, mic<&MicrophonePanel::makeUpGainSlider>, mic<&MicrophonePanel::makeUpGainValue>,
          [] (const DeviceRecord& r) { return r.makeUpGain; }, { 6.0, 15.0 }, 0 },
        // The pattern and width sliders are drawn as arcs, and take a click by its place across them.
        { FieldKind::qvrPatternBox, "QvrPatternBox", "QVR-Mic", DeviceModel::qvrVelo, View::patternMode,
          SetBy::clickOnTheSlider, mic<&MicrophonePanel::patternSlider>, mic<&MicrophonePanel::patternValue>,
          [] (const DeviceRecord& r) { return r.pattern; }, { 25.0, 80.0 }, 0 },
        { FieldKind::plindarPatternBox, "PlindarPatternBox", "Plindar-Amb", DeviceModel::plindarVelo, View::patternMode,
          SetBy::clickOnTheSlider, mic<&MicrophonePanel::patternSlider>, mic<&MicrophonePanel::patternValue>,
          [] (const DeviceRecord& r) { return r.pattern; }, { 25.0, 80.0 }, 0 },
        { FieldKind::plindarWidthBox, "PlindarWidthBox", "Plindar-Amb", DeviceModel::plindarVelo, View::patternMode,
          SetBy::clickOnTheSlider, mic<&MicrophonePanel::widthSlider>, mic<&MicrophonePanel::widthValue>,
          [] (const DeviceRecord& r) { return r.width; }, { 50.0, 140.0 }, 0 },
        // A knob takes no value from a click where it shows it: it turns with a drag up or down.
        // Its angles stay off plus or minus 180 degrees, one byte on the device.
        { FieldKind::plindarRotationBox, "PlindarRotationBox", "Plindar-Amb", DeviceModel::plindarVelo, View::asItStarts,
          SetBy::dragOnTheKnob, mic<&MicrophonePanel::rotationKnob>, mic<&MicrophonePanel::rotationValue>,
          [] (const DeviceRecord& r) { return r.rotation; }, { -60.0, 90.0 }, 0 },
        { FieldKind::plindarTiltBox, "PlindarTiltBox", "Plindar-Amb", DeviceModel::plindarVelo, View::asItStarts,
          SetBy::dragOnTheKnob, mic<&MicrophonePanel::tiltKnob>, mic<&MicrophonePanel::tiltValue>,
          [] (const DeviceRecord& r) { return r.tilt; }, { -30.0, 40.0 }, 0, -1.0 },
        { FieldKind::plindarRollBox, "PlindarRollBox", "Plindar-Amb", DeviceModel::plindarVelo, View::asItStarts,
          SetBy::dragOnTheKnob, mic<&MicrophonePanel::rollKnob>, mic<&MicrophonePanel::rollValue>,
          [] (const DeviceRecord& r) { return r.roll; }, { 20.0, -50.0 }, 0 },
        // Text fields with no value of the device: with their text put there without the keyboard, the
        // window looks as it must after them.
        { FieldKind::qvrCalibrationRegisterField, "QvrCalibrationRegisterField", "QVR-Mic", DeviceModel::qvrVelo, View::calibration,
          SetBy::textWithoutTheKeyboard, nullptr, nullptr,
          nullptr, {}, 0, 1.0, { "1F", "2A" }, registerField },
        { FieldKind::qvrCalibrationValueField, "QvrCalibrationValueField", "QVR-Mic", DeviceModel::qvrVelo, View::calibration,
          SetBy::textWithoutTheKeyboard, nullptr, nullptr,
          nullptr, {}, 0, 1.0, { "C0", "7" }, valueField },
    };
    // clang-format on

    const Field& fieldOf (FieldKind kind)
    {
        for (const auto& field : fields)
            if (field.kind == kind)
                return field;
        return fields[0];
    }

    /** How the device holds a field's value (none for a name or a text field). */
    DeviceValue::Encoding encodingOf (FieldKind kind)
    {
        switch (kind)
        {
            case FieldKind::plindarGainBox:
            case FieldKind::qvrGainBox:
                return ParameterEncoding::encodeMainGain;
            case FieldKind::qvrCalibrationTrimBox:
            case FieldKind::tandiTrimBox:
                return ParameterEncoding::encodeTrim;
            case FieldKind::qvrLevelBox:
                return ParameterEncoding::encodeLevelUnprocessed;
            case FieldKind::qvrPatternLevelBox:
                return ParameterEncoding::encodeLevelPattern;
            case FieldKind::plindarMakeUpGainBox:
            case FieldKind::qvrPatternBox:
            case FieldKind::plindarPatternBox:
            case FieldKind::plindarWidthBox:
                return ParameterEncoding::encodeRounded;
            case FieldKind::plindarRotationBox:
            case FieldKind::plindarTiltBox:
            case FieldKind::plindarRollBox:
                return ParameterEncoding::encodeAngle;
            case FieldKind::tandiChannelName:
            case FieldKind::qvrCalibrationRegisterField:
            case FieldKind::qvrCalibrationValueField:
                break;
        }
        return nullptr;
    }

    std::vector<FieldKind> everyKind()
    {
        std::vector<FieldKind> kinds;
        for (const auto& field : fields)
            kinds.push_back (field.kind);
        return kinds;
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
        const Field& row() const { return fieldOf (std::get<0> (GetParam())); }
        FieldEnd end() const { return std::get<1> (GetParam()); }

        static constexpr int nameChannel = 2;
        bool isName() const { return row().setBy == SetBy::anotherController; }
        bool isText() const { return row().setBy == SetBy::textWithoutTheKeyboard; }

        /** A text field of its own. */
        juce::TextEditor& editor() { return *row().editor (*main); }

        /** What the person types into: a label, or a text field. */
        juce::Component& typedInto() { return isText() ? static_cast<juce::Component&> (editor()) : field(); }

        /** Whether the field is open: a label's editor shown, or a text field holding the keyboard. */
        bool isOpen()
        {
            return isText() ? editor().hasKeyboardFocus (false) : field().getCurrentTextEditor() != nullptr;
        }

        /** The control the value is set by without the field (none for a name). */
        juce::Slider& control() { return *row().control (*main); }

        /** What shows the value in its box. */
        juce::Slider& valueBox() { return *row().box (*main); }

        /** The window showing the field's view, reached as the person reaches it. */
        void showTheFieldsView()
        {
            showDevice (row().device, row().model);
            if (HasFatalFailure())
                return;
            if (row().view == View::calibration)
                openCalibration();
            else if (row().view == View::patternMode)
                choosePatternMode();
        }

        /** The mode row's pattern button clicked (the single-capsule microphone's half of its selector). */
        void choosePatternMode()
        {
            auto& button = row().model == DeviceModel::plindarVelo
                               ? static_cast<juce::Button&> (main->mic.modeButtons[3])
                               : main->mic.twoModeHotspots[1];
            input.clickCentreOf (button);
            ASSERT_TRUE (pumpUntil ([&] {
                return main->getSelectedDeviceRecord().mode == DeviceMode::pattern
                       && main->displayedRecord.mode == DeviceMode::pattern && valueBox().isShowing();
            })) << "a click on the pattern mode's button never showed it";
        }

        double heldByTheDevice() { return row().held (main->getSelectedDeviceRecord()); }

        /** The label the person types into. */
        juce::Label& field()
        {
            return isName() ? main->channelStrip.nameLabels[(size_t) nameChannel] : valueBoxOf (valueBox());
        }

        /** Sets the n-th of two values without the field: a click on the slider where it shows the value, a drag
            on the knob, or for a name, another controller's. Waits until the device holds it and the window
            shows it. */
        void setWithoutTheField (size_t n)
        {
            if (isName())
            {
                ASSERT_TRUE (simDid ("label " + tandi + " " + std::to_string (nameChannel + 1) + " " + typed (n)));
                ASSERT_TRUE (simDid ("unsolicited " + tandi));
            }
            else if (isText())
            {
                // Put there by the program, the keyboard kept by the window, or by the button Tab will reach.
                editor().setText (typed (n), juce::dontSendNotification);
                if (auto* button = buttonTabReaches())
                    button->grabKeyboardFocus();
            }
            else
            {
                auto& s = control();
                const double wanted = row().knobSign * row().wanted[n];
                if (row().setBy == SetBy::dragOnTheKnob)
                    dragKnob (s, wanted);
                else
                    clickSliderAt (s, wanted);
                if (HasFatalFailure())
                    return;
                values[n] = valueBox().getValue();
            }
            ASSERT_TRUE (pumpUntil ([&] { return shows (n); }))
                << "what was set without the field never showed: " << what();
        }

        void clickSliderAt (juce::Slider& s, double wanted)
        {
            const double before = s.getValue();
            const auto position = (int) std::lround (s.getPositionOfValue (wanted));
            const auto bounds = s.getScreenBounds();
            input.clickAt (s.isVertical() ? juce::Point<int> { bounds.getCentreX(), bounds.getY() + position }
                                          : juce::Point<int> { bounds.getX() + position, bounds.getCentreY() });
            ASSERT_TRUE (pumpUntil ([&] { return s.getValue() != before; }, 5000))
                << "the click on the slider moved it nowhere";
        }

        /** A knob's value follows the pointer's way up or down from where it was pressed, across its drag
            extent: pressed at its centre, dragged there in a few moves, let go. */
        void dragKnob (juce::Slider& knob, double wanted)
        {
            const double before = knob.getValue();
            const auto centre = knob.getScreenBounds().getCentre();
            const double proportion = knob.valueToProportionOfLength (wanted) - knob.valueToProportionOfLength (before);
            const int up = (int) std::lround (proportion * knob.getMouseDragSensitivity());
            input.pressAt (centre);
            constexpr int moves = 5;
            for (int i = 1; i <= moves; ++i)
            {
                input.moveTo (centre.translated (0, -up * i / moves));
                pumpFor (20);
            }
            const bool turned = pumpUntil ([&] { return knob.getValue() != before; }, 5000);
            pumpFor (100);
            input.release();
            ASSERT_TRUE (turned) << "the drag turned the knob nowhere";
            ASSERT_TRUE (pumpUntil ([&] { return ! knob.isMouseButtonDown(); }, 5000)) << "the knob was never let go";
        }

        /** What the person types for the n-th value. */
        std::string typed (size_t n) const
        {
            if (isName() || isText())
                return row().texts[n];
            return (row().decimals > 0 ? juce::String (values[n], row().decimals)
                                       : juce::String (juce::roundToInt (values[n])))
                .toStdString();
        }

        /** Whether the device holds the n-th value and the window shows it, the field ended. */
        bool shows (size_t n)
        {
            if (isOpen())
                return false;
            if (isText())
                return editor().getText() == juce::String (typed (n));
            const auto record = main->getSelectedDeviceRecord();
            if (isName())
                return record.txChannelNames[(size_t) nameChannel] == typed (n)
                       && field().getText() == juce::String (typed (n));
            const auto encode = encodingOf (row().kind);
            return DeviceValue::sameOnTheDevice (encode, heldByTheDevice(), values[n])
                   && DeviceValue::sameOnTheDevice (encode, row().knobSign * control().getValue(), values[n])
                   && DeviceValue::sameOnTheDevice (encode, valueBox().getValue(), values[n]);
        }

        std::string what()
        {
            if (isText())
                return "the field holds " + editor().getText().toStdString()
                       + (isOpen() ? " and the keyboard" : " without the keyboard");
            const auto record = main->getSelectedDeviceRecord();
            if (isName())
                return "the device holds " + record.txChannelNames[(size_t) nameChannel] + ", the window shows "
                       + field().getText().toStdString();
            return "the device holds " + std::to_string (heldByTheDevice()) + ", the control shows "
                   + std::to_string (control().getValue()) + ", its box " + std::to_string (valueBox().getValue());
        }

        void openAndType (size_t n)
        {
            if (isName())
                typeIntoName (field(), typed (n));
            else if (isText())
                typeOver (editor(), typed (n));
            else if (&valueBox() == &control())
                typeInto (field(), field(), 1, typed (n)); // a slider with its own box: a click on the box
            else
                typeInto (field(), valueBox(), 1, typed (n));
        }

        /** The button Tab hands the keyboard to from a text field (found as the framework finds it), which shows
            that it holds the keyboard; none for another end or when Tab reaches no button. */
        juce::Button* buttonTabReaches()
        {
            if (! isText() || end() != FieldEnd::tabToAnotherControl)
                return nullptr;
            auto traverser = editor().createKeyboardFocusTraverser();
            return traverser != nullptr ? dynamic_cast<juce::Button*> (traverser->getNextComponent (&editor()))
                                        : nullptr;
        }

        /** A click into the text field, all of its text chosen (Ctrl+A) and typed over. */
        void typeOver (juce::TextEditor& text, const std::string& typed)
        {
            constexpr XInput::Key aKey = 0x61;
            input.clickCentreOf (text);
            ASSERT_TRUE (pumpUntil ([&] { return text.hasKeyboardFocus (false); }, 5000))
                << "a click gives it no focus";
            input.pressKey (aKey, { controlKey });
            input.type (typed);
            ASSERT_TRUE (pumpUntil ([&] { return text.getText() == juce::String (typed); }, 5000))
                << "the typed text never stood in the field: " << text.getText();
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
            opens a field), and is left as it was by Escape; a button keeps it. */
        void leaveByTab()
        {
            input.pressKey (XInput::tabKey);
            // The next box opens as the keyboard reaches it, before the field's own end.
            ASSERT_TRUE (pumpUntil ([&] { return ! isOpen(); }, 5000)) << "Tab did not end the field";
            if (auto* button = buttonTabReaches())
            {
                ASSERT_TRUE (pumpUntil ([&] { return button->hasKeyboardFocus (false); }, 5000))
                    << "Tab took the keyboard elsewhere than " << button->getButtonText();
                return;
            }
            auto* next = TextEntry::findOpen (*main);
            if (next == nullptr || next == &typedInto())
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

        std::array<double, 2> values { 0.0, 0.0 };
    };
}

TEST_P (FieldEndOnScreen, TheWindowLooksAsWithTheValueSetWithoutTheField)
{
    showTheFieldsView();
    if (HasFatalFailure())
        return;
    const juce::String shot = juce::String (row().name) + "-" + nameOf (end());
    std::array<juce::Image, 2> setWithout;
    for (size_t n = 0; n < 2; ++n)
    {
        setWithoutTheField (n);
        if (HasFatalFailure())
            return;
        setWithout[n] = stillWindow (shot + "-set-without-" + juce::String ((int) n));
    }

    // The first value typed over the second; Escape keeps the second, but in a text field, which keeps
    // what was typed for its Send.
    openAndType (0);
    if (HasFatalFailure())
        return;
    endTheField();
    const size_t kept = end() == FieldEnd::escapeKey && ! isText() ? 1 : 0;
    ASSERT_TRUE (pumpUntil ([&] { return shows (kept); }))
        << "after the field's end the window does not show the value " << typed (kept) << ": " << what();
    const auto after = stillWindow (shot + "-after-the-field");
    const auto differing = differingArea (after, setWithout[kept]);
    EXPECT_TRUE (differing.isEmpty()) << "the window differs after the field's end within " << differing.toString()
                                      << " (x, y, width, height in the window; see field-end/" << shot << "-*.png)";
}

INSTANTIATE_TEST_SUITE_P (MainWindowTest, FieldEndOnScreen,
                          ::testing::Combine (::testing::ValuesIn (everyKind()),
                                              ::testing::Values (FieldEnd::returnKey, FieldEnd::escapeKey,
                                                                 FieldEnd::clickElsewhere,
                                                                 FieldEnd::tabToAnotherControl)),
                          [] (const auto& info) {
                              return std::string (fieldOf (std::get<0> (info.param)).name) + "_"
                                     + nameOf (std::get<1> (info.param));
                          });
