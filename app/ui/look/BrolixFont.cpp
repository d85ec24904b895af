#include "ui/look/BrolixFont.h"

#include <BrolixFonts.h>

namespace BrolixFont
{
    namespace
    {
        // Holds the typeface until JUCE shuts down rather than until static
        // destruction: the typeface's cached glyphs must go while JUCE's own
        // bookkeeping still exists. Creation is thread-safe and happens once.
        class TypefaceHolder : private juce::DeletedAtShutdown
        {
        public:
            TypefaceHolder() = default;
            ~TypefaceHolder() override { clearSingletonInstance(); }

            const juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor (
                BrolixFonts::texgyreheroscnregular_otf, (size_t) BrolixFonts::texgyreheroscnregular_otfSize);

            JUCE_DECLARE_SINGLETON (TypefaceHolder, false)
        };

        JUCE_IMPLEMENT_SINGLETON (TypefaceHolder)
    }

    juce::Typeface::Ptr getTypeface() { return TypefaceHolder::getInstance()->typeface; }

    juce::Font withHeight (float height) { return juce::Font (getTypeface()).withHeight (height); }
}
