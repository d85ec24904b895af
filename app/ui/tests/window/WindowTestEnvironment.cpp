// One JUCE GUI environment for the window tests (under Xvfb, and under a window
// manager when BROLIX_WINDOW_MANAGER names one to start), and, asked by
// BROLIX_CONTACT_SHEET=1, the contact sheet of every screenshot: at the end of
// the run, every PNG in the screenshot folder goes onto
// screenshots/contact-sheet.png with its name. CTest runs each case as a
// process of its own and asks for the sheet once, after them all. The
// environment spans the whole run, --gtest_repeat included: the X connection
// stays open from the first test to the last, so the server never resets
// between repeats (a connection made during a reset fails).
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"

#include "XScreen.h"
#include "../WindowsTestSupport.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace
{
    constexpr int sheetWidth = 1900;
    constexpr int margin = 16;
    constexpr int labelHeight = 22;
    constexpr int largestShown = 900;

    juce::Image makeSheet (const juce::Array<juce::File>& files)
    {
        struct Cell
        {
            juce::Image image;
            juce::String name;
            juce::Rectangle<int> area;
        };
        std::vector<Cell> cells;
        int x = margin, y = margin, rowHeight = 0;
        for (const auto& file : files)
        {
            auto image = juce::ImageFileFormat::loadFrom (file);
            if (! image.isValid())
                continue;
            const float scale =
                juce::jmin (1.0f, (float) largestShown / (float) juce::jmax (image.getWidth(), image.getHeight()));
            const int w = juce::roundToInt ((float) image.getWidth() * scale);
            const int h = juce::roundToInt ((float) image.getHeight() * scale);
            const int cellWidth = juce::jmax (w, 220);
            if (x + cellWidth > sheetWidth - margin && x > margin)
            {
                x = margin;
                y += rowHeight + margin;
                rowHeight = 0;
            }
            cells.push_back ({ image, file.getFileNameWithoutExtension(), { x, y, w, h } });
            x += cellWidth + margin;
            rowHeight = juce::jmax (rowHeight, h + labelHeight);
        }

        juce::Image sheet (juce::Image::RGB, sheetWidth, juce::jmax (1, y + rowHeight + margin), true);
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (0xff5a5f66u));
        g.setFont (13.0f);
        for (const auto& cell : cells)
        {
            g.drawImage (cell.image, cell.area.toFloat());
            g.setColour (juce::Colour (0xffe8e8e8u));
            g.drawRect (cell.area.expanded (1), 1);
            g.drawText (cell.name,
                        cell.area.getX(),
                        cell.area.getBottom() + 3,
                        400,
                        labelHeight - 6,
                        juce::Justification::topLeft,
                        true);
        }
        return sheet;
    }

    class WindowTestRun : public ::testing::EmptyTestEventListener
    {
    public:
        void OnTestProgramStart (const ::testing::UnitTest&) override
        {
            // Without an application object JUCE ends the process on an X error.
            juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
            internWindowManagerAtoms();
            // The framework looks a window manager's atoms up once, as it starts: the manager comes first.
            if (const char* manager = std::getenv ("BROLIX_WINDOW_MANAGER"))
                startWindowManager (manager);
            initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        }

        void OnTestProgramEnd (const ::testing::UnitTest&) override
        {
            if (const char* sheet = std::getenv ("BROLIX_CONTACT_SHEET");
                sheet != nullptr && std::string (sheet) == "1")
                drawContactSheet();
            initialiser.reset();
            windowManager.stop();
            if (atomsConnection != nullptr)
                XCloseDisplay (atomsConnection);
        }

    private:
        static void drawContactSheet()
        {
            const juce::File folder (BROLIX_SCREENSHOT_DIR);
            auto files = folder.findChildFiles (juce::File::findFiles, true, "*.png");
            files.removeIf ([] (const juce::File& f) { return f.getFileName() == "contact-sheet.png"; });
            files.sort();
            if (! files.isEmpty()
                && ! WindowsTest::savePng (makeSheet (files), folder.getChildFile ("contact-sheet.png")))
                std::fprintf (stderr, "window tests: could not write the contact sheet\n");
        }

        /** A window manager creates these before any client starts; JUCE only
            looks them up, so on a bare Xvfb its windows would not take a close.
            The connection stays open: when its last client leaves, the server
            resets and forgets its atoms.
        */
        void internWindowManagerAtoms()
        {
            atomsConnection = XOpenDisplay (nullptr);
            if (atomsConnection == nullptr)
                return;
            XInternAtom (atomsConnection, "WM_PROTOCOLS", False);
            XInternAtom (atomsConnection, "WM_DELETE_WINDOW", False);
        }

        /** Starts the window manager on the run's X server and waits, bounded,
            until it shows a window asked to show. It announces itself on the
            screen as it starts, but a window asked to show before it has
            read its settings and theme (seconds, on a busy machine) is never
            shown: the probe asks again until it is. The cases that need the
            manager check that it runs. */
        void startWindowManager (const char* path)
        {
            if (atomsConnection == nullptr || ! windowManager.start (path, {}))
            {
                std::fprintf (stderr, "window tests: could not start the window manager %s\n", path);
                return;
            }
            const auto started = std::chrono::steady_clock::now();
            const auto bound = started + std::chrono::seconds (60);
            while (! XScreen::windowManagerRuns (atomsConnection) && std::chrono::steady_clock::now() < bound)
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
            const auto probe =
                XCreateSimpleWindow (atomsConnection, DefaultRootWindow (atomsConnection), 0, 0, 10, 10, 0, 0, 0);
            bool shown = false;
            for (int attempt = 0; ! shown && std::chrono::steady_clock::now() < bound; ++attempt)
            {
                if (attempt % 10 == 0)
                    XMapWindow (atomsConnection, probe);
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
                XWindowAttributes attributes {};
                shown = XGetWindowAttributes (atomsConnection, probe, &attributes) != 0
                        && attributes.map_state == IsViewable;
            }
            XDestroyWindow (atomsConnection, probe);
            XSync (atomsConnection, False);
            if (! shown)
                std::fprintf (stderr, "window tests: the window manager %s showed no window within a minute\n", path);
        }

        Display* atomsConnection = nullptr;
        brolix::test::ChildProcess windowManager;
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    };

    [[maybe_unused]] const bool listening = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append (new WindowTestRun);
        return true;
    }();
}
