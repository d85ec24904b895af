#pragma once
// A device's value compared as the device holds it: by the byte its encoding
// makes of it. Two floats made by different roads (a decoded byte, a slider's
// double cast down) may differ in their last bits for one and the same byte.

#include <gtest/gtest.h>

#include <cstdint>

namespace DeviceValue
{
    /** One of ParameterEncoding's encodings of a control's value. */
    using Encoding = uint8_t (*) (float);

    /** Whether a and b are one value on the device: the same byte. */
    inline ::testing::AssertionResult sameOnTheDevice (Encoding encode, double a, double b)
    {
        const int byteA = encode ((float) a), byteB = encode ((float) b);
        if (byteA == byteB)
            return ::testing::AssertionSuccess() << a << " and " << b << " are byte " << byteA;
        return ::testing::AssertionFailure()
               << a << " (byte " << byteA << ") and " << b << " (byte " << byteB << ") are two values on the device";
    }

    /** Whether value is what the device holds as byte. */
    inline ::testing::AssertionResult heldAs (Encoding encode, double value, int byte)
    {
        const int made = encode ((float) value);
        if (made == byte)
            return ::testing::AssertionSuccess() << value << " is byte " << byte;
        return ::testing::AssertionFailure() << value << " is byte " << made << ", not " << byte;
    }
}
