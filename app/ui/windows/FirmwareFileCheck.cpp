// Message thread only.
#include "FirmwareFileCheck.h"

#include <algorithm>

namespace FirmwareFile
{
    const char* const noFileText = "Please select a file.";
    const char* const notValidText = "The selected binary is not valid";

    namespace
    {
        // Tool-chain 14 builds fit hardware below 215; tool-chain 15 builds split
        // the rest between the two models.
        constexpr int firstXtc15Hardware = 215;
        constexpr int lastPlindarHardware = 2559;
        constexpr int firstTandiHardware = 2560;
        // The two tool-chain 15 ranges meet without a gap. Four hexadecimal digits reach 65535, so
        // a number above 4095 lies in neither range and passes only with a PROTO name.
        constexpr int lastTandiHardware = 4095;

        // The decimal number a token starts with; 0 without leading digits.
        long long leadingNumber (const juce::String& token)
        {
            long long value = 0;
            for (auto c : token)
            {
                if (c < '0' || c > '9')
                    break;
                // The cap keeps a long run of digits from overflowing: the largest intermediate
                // value is 1000000 * 10 + 9. A token such as "3rc1" gives 3.
                value = std::min (value * 10 + (c - '0'), 1000000LL); // far above any version byte
            }
            return value;
        }

        bool outside (int value, int low, int high) { return value < low || value > high; }
    }

    int macAddressSuffix (const std::string& macAddress)
    {
        std::string digits;
        for (char c : macAddress)
            if (c != ':')
                digits += c;
        // The cut comes before non-hex characters are skipped, so such a character still uses up
        // one of the four places: "0G12" gives 0x012, which is 18. An address ending in "0A:F0"
        // gives 0x0AF0, which is 2800.
        if (digits.size() > 4)
            digits = digits.substr (digits.size() - 4);

        int value = 0;
        for (char c : digits)
            if (const int digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) c); digit >= 0)
                value = value * 16 + digit;
        return value;
    }

    juce::String nameWithoutExtension (const juce::String& path)
    {
        // Without a slash the search gives -1, so the name starts at 0.
        const int nameStart = path.lastIndexOfChar ('/') + 1;
        const int lastDot = path.lastIndexOfChar ('.');
        // The comparison also ignores a full stop in a folder name: in "/a.b/fw" the last one is
        // at 2 and the name starts at 5, so the result is "fw".
        if (lastDot > nameStart)
            return path.substring (nameStart, lastDot);
        return path.substring (nameStart);
    }

    // The first test that applies decides the result, so the order of the tests sets which message
    // a person sees when a name fails in several ways.
    FirmwareNameCheck checkName (const juce::String& name, const FirmwareDeviceFacts& device)
    {
        const int hardware = macAddressSuffix (device.macAddress);
        const bool has14 = name.containsIgnoreCase ("XTC_14_3");
        const bool has15 = name.containsIgnoreCase ("XTC_15_3");
        // Case matters here, unlike in the tool-chain and PROTO tests, and at least three
        // underscores must follow the model name, counting the one directly after it.
        const bool isPlindar = name.matchesWildcard ("*PLINDAR_VELO_*_*_*", false);
        const bool isTandi = name.matchesWildcard ("*BLXTND_VELO_*_*_*", false);

        // Such a name skips the model, version and hardware tests; refusalFor still checks the
        // file's size.
        if (name.containsIgnoreCase ("PROTO"))
            return FirmwareNameCheck::accepted;
        if (! has14 && ! has15)
            return FirmwareNameCheck::missingInformation;

        const bool modelFits = (isPlindar && device.model == DeviceModel::plindarVelo)
                               || (isTandi && device.model == DeviceModel::brolixTandi);
        // A name for the other known model gets its own answer; a name with neither model counts
        // as incomplete.
        if (! modelFits)
            return (isPlindar || isTandi) ? FirmwareNameCheck::otherModel : FirmwareNameCheck::missingInformation;

        juce::StringArray tokens;
        tokens.addTokens (name, "_", "\"");
        int versionAt = 0;
        for (int i = 0; i < tokens.size(); ++i)
            if (tokens[i].equalsIgnoreCase ("v"))
            {
                // The "v" must be a token of its own. "PLINDAR_VELO_v_2_5_XTC_14_3" has it at
                // index 2, so major is read from index 3 as 2 and minor from index 4 as 5.
                versionAt = i + 1;
                break;
            }
        // StringArray gives an empty string past its end: a missing token reads 0.
        const long long major = leadingNumber (tokens[versionAt]);
        const long long minor = leadingNumber (tokens[versionAt + 1]);
        // Only an exact match is refused, so an older version passes. This is tested before the
        // hardware, so a matching version is reported as up to date whatever the hardware number.
        if (major == device.firmwareMajor && minor == device.firmwareMinor)
            return FirmwareNameCheck::alreadyUpToDate;

        // Hardware 100 takes a Plindar name with XTC_14_3; 2800 takes a Tandi name with XTC_15_3
        // but no Plindar one. A name with both tool-chains fits no hardware, as each rule excludes
        // the range the other allows.
        const bool notForHardware =
            (isTandi && ! has15) || (has14 && hardware >= firstXtc15Hardware)
            || (isPlindar && has15 && outside (hardware, firstXtc15Hardware, lastPlindarHardware))
            || (isTandi && has15 && outside (hardware, firstTandiHardware, lastTandiHardware));
        return notForHardware ? FirmwareNameCheck::notValidForDevice : FirmwareNameCheck::accepted;
    }

    juce::String textFor (FirmwareNameCheck result)
    {
        switch (result)
        {
            case FirmwareNameCheck::accepted:
                return {};
            case FirmwareNameCheck::alreadyUpToDate:
                return "The device is already up to date with this firmware version";
            case FirmwareNameCheck::notValidForDevice:
                return "The selected binary is not valid for this device";
            case FirmwareNameCheck::missingInformation:
                return "The file name does not contain the requried information (firmware and XTC versions)";
            case FirmwareNameCheck::otherModel:
                return "The selected binary appears to be for a different kind of device.";
        }
        // Reached only by a value outside the cases above. With no default in the switch,
        // compilers can warn when a new enumerator is not handled.
        return notValidText;
    }

    bool isSendable (const FirmwareFileFacts& file) { return file.exists && file.size > 0 && file.size <= maximumSize; }

    FirmwareFileFacts inspect (const juce::String& path)
    {
        FirmwareFileFacts facts;
        // The default facts mean "no file", so an empty or relative path is treated as a missing
        // one. juce::File expects an absolute path.
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            return facts;
        const juce::File file (path);
        facts.exists = file.existsAsFile();
        facts.size = facts.exists ? file.getSize() : 0;
        return facts;
    }

    juce::String refusalFor (const juce::String& path, const FirmwareFileFacts& file, const FirmwareDeviceFacts& device)
    {
        if (path.isEmpty() || ! file.exists)
            return noFileText;
        const auto result = checkName (nameWithoutExtension (path), device);
        // The name is judged before the size, so a file that fails both shows the message about
        // its name.
        if (result != FirmwareNameCheck::accepted)
            return textFor (result);
        if (! isSendable (file))
            return notValidText;
        return {};
    }
}
