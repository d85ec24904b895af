// Message thread. The refresh pushes a value into a control only when it
// differs from the one last shown, so a control being moved is not pulled back.
#pragma once

namespace ShownValue
{
    /** Copies fresh into shown and says whether it changed. */
    template <typename T>
    bool takeChange (T& shown, const T& fresh)
    {
        if (! (shown != fresh))
            return false;
        shown = fresh;
        return true;
    }
}
