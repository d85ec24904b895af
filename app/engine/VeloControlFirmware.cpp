// Event-loop thread: the firmware upload (start, blocks one at a time, end) and
// the factory revert. Both go to the device the caller names, which the loop
// takes from what the user confirmed, and remember it for the follow-up.
#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/VeloControl.h"
#include "engine/protocol/ControlMessageBody.h"

namespace
{
    // The image read whole before anything is sent, so that a file that cannot be
    // read never puts the device into update mode.
    struct ImageFile
    {
        // May hold data even when the read failed, for instance when the image is too large, so
        // check failure first.
        std::vector<uint8_t> bytes;
        std::string failure; // the log line when the file could not be read
    };

    // Fills bytes on success and failure on any error; an empty failure text is the sign of
    // success. The file must open, have a size above zero, be read in full and pass
    // FirmwareImage::fits.
    ImageFile readImage (const std::string& path)
    {
        ImageFile image;
        // fopen need not set errno when it fails. Clearing it first keeps an older error number
        // out of the log line and lets zero select the wording without a number.
        errno = 0;
        std::FILE* file = std::fopen (path.c_str(), "rb");
        if (file == nullptr)
        {
            image.failure = errno != 0 ? ": Error: Failed to open input data file with error " + std::to_string (errno)
                                             + ". Firmware not updated!"
                                       : std::string (": Error: Failed to open input data file. Firmware not updated!");
            return image;
        }
        // Starts at -1 and is assigned inside the condition below, so a failed seek skips ftell
        // altogether.
        long size = -1;
        if (std::fseek (file, 0, SEEK_END) != 0 || (size = std::ftell (file)) < 0)
            image.failure = ": Error: Failed to discover input data file size. Firmware not updated!";
        else if (std::fseek (file, 0, SEEK_SET) != 0)
            image.failure = ": Error: Failed to input file pointer. Firmware not updated!";
        else
        {
            // Sized before the read because fread writes straight into the vector. A size of 0
            // skips fread and is reported as an empty file in the next branch.
            image.bytes.resize ((size_t) size);
            if (size > 0 && std::fread (image.bytes.data(), 1, (size_t) size, file) != (size_t) size)
                image.failure = ": Error: Failed to read input data file. Firmware not updated!";
            else if (size == 0)
                image.failure = ": Error: Input data file is empty. Firmware not updated!";
            else if (! FirmwareImage::fits ((size_t) size))
                image.failure = ": Error: Input data file is too large. Firmware not updated!";
        }
        // Each path after a successful open meets here, so the handle is closed once whatever
        // failure was noted.
        std::fclose (file);
        return image;
    }

    // Gives "image.bin" for "/tmp/fw/image.bin". A path without a slash comes back whole, and one
    // that ends in a slash gives an empty string.
    std::string lastComponent (const std::string& path)
    {
        const auto slash = path.find_last_of ('/');
        return slash == std::string::npos ? path : path.substr (slash + 1);
    }
} // namespace

bool VeloControl::uploadFirmware (const std::string& device, const std::string& filePath)
{
    // Cleared before the start request, since a 1 left from an earlier upload would read below as
    // this device's consent.
    upload.dfuStarted.store (0);
    upload.dfuError = 0;
    upload.dfuProgress.store (0.0);
    // Records the device even if the file turns out unreadable. With the operation at none,
    // firmware replies that arrive now are ignored.
    beginFirmwareOperation (FirmwareOperation::none, device);

    const ImageFile image = readImage (filePath);
    if (! image.failure.empty())
    {
        addLogLine (image.failure);
        deviceState.firmwareChangeInProgress.store (0);
        return false;
    }

    bool succeeded = false;
    // Must come before the start request: applyVendorOutcome accepts a start reply just while an
    // upload to this same device is under way.
    beginFirmwareOperation (FirmwareOperation::upload, device);
    // The returned code is not used. What counts is dfuStarted, which the reply handler sets
    // during the wait if the device accepted.
    sendVendorRequest (device, VendorCode::firmwareStart, ControlMessageBody::firmwareStartValue);
    if (upload.dfuStarted.load() == 0)
    {
        addLogLine (": Request to start DFU update failed. Firmware not updated! (" + device + ")");
    }
    else
    {
        // Taken before the first block goes out, so the follow-up has the version the device ran
        // before the new image.
        const DeviceRecord before = getDeviceRecord (device);
        deviceState.previousFirmwareMajor.store (before.firmwareMajor);
        deviceState.previousFirmwareMinor.store (before.firmwareMinor);
        addLogLine (": File open successful... Downloading image (" + lastComponent (filePath) + " to device");
        succeeded = sendFirmwareBlocks (device, image.bytes);
        if (succeeded)
        {
            addLogLine (": DFU data successfully downloaded to device!");
            deviceState.firmwareChangeInProgress.store (1);
        }
        else
        {
            deviceState.firmwareChangeInProgress.store (0);
            addLogLine (": DFU Error. Data not successfully downloaded to device! (" + device + ")");
        }
    }

    // Also after a failure or a stop request: the device must not be left in
    // update mode. While stopping, the end goes out without waiting.
    sendVendorRequest (device, VendorCode::firmwareEnd, 0);
    // Set directly and not through beginFirmwareOperation, so the device's name stays available to
    // getFirmwareDevice after the upload. From here on, late start and block replies are ignored.
    upload.firmwareOperation = FirmwareOperation::none;
    upload.dfuStarted.store (0);
    return succeeded;
}

// Sends one block, then runs the loop until the device acknowledges it, reports an error or lets
// the time run out. The caller must already have had the start accepted. False means the transfer
// stopped part way.
bool VeloControl::sendFirmwareBlocks (const std::string& device, const std::vector<uint8_t>& image)
{
    const size_t blockSize = FirmwareImage::blockSize;
    const size_t blockCount = FirmwareImage::blockCount (image.size());
    for (size_t n = 0; n < blockCount; ++n)
    {
        // An image of two and a half blocks takes three turns. The last starts at offset 2 *
        // blockSize and its length is the remaining half block, because min picks the smaller
        // value.
        const size_t offset = n * blockSize;
        const size_t length = std::min (blockSize, image.size() - offset);
        // The block number travels in 16 bits, so numbers above 65535 would wrap and repeat
        // earlier ones.
        buildFirmwareBlockBody (sendBuffer, (uint16_t) n, image.data() + offset, length);
        // The target is shared by all sends and the wait below runs the loop, so it is named again
        // for each block.
        setTargetDevice (device);
        if (sendVendorControlMessage (sendBuffer, tarrowVendorId) != KIT_SUCCESS)
        {
            addLogLine (": Error uploading block to device " + device + ".");
            return false;
        }
        // Counts blocks sent, not blocks acknowledged: with 4 blocks, the first store is progress
        // (1, 4), made before the device has answered.
        upload.dfuProgress.store (FirmwareImage::progress (n + 1, blockCount));
        upload.dfuBlockAcknowledged = 0;
        if (! isLoopThread())
            addLogLine (": Waiting for a response on a thread that isn't the Velo event loop!");

        // Block replies do not go through the pending request. applyVendorOutcome sets one of
        // these two flags, and either one ends the wait.
        const bool answered = waitUntil ([this] { return upload.dfuBlockAcknowledged != 0 || upload.dfuError != 0; },
                                         currentTime() + firmwareBlockTimeout);
        // Checked before the time-out so that a stop request is not logged as a lost packet.
        if (! keepWaiting())
            return false;
        if (! answered)
        {
            // Going on would skip a block the device never took.
            addLogLine (": DFU packet timed out.");
            return false;
        }
        // No log line here, as applyVendorOutcome wrote one when it set the error.
        if (upload.dfuError != 0)
            return false;
    }
    return true;
}

// Sends the command and returns without waiting. The answer arrives later in applyVendorOutcome,
// which closes the operation.
void VeloControl::revertToFactory (const std::string& device)
{
    beginFirmwareOperation (FirmwareOperation::revert, device);
    const DeviceRecord before = getDeviceRecord (device);
    deviceState.previousFirmwareMajor.store (before.firmwareMajor);
    deviceState.previousFirmwareMinor.store (before.firmwareMinor);
    // Must be set by the time the answer comes: isFirmwareReplyExpected takes a revert reply as
    // expected only while this is nonzero.
    deviceState.firmwareChangeInProgress.store (1);
    sendVendorCommand (device, VendorCode::factoryRevert, 0, 0);
}

void VeloControl::beginFirmwareOperation (FirmwareOperation operation, const std::string& device)
{
    upload.firmwareOperation = operation;
    upload.firmwareTarget = device;
    // Forgets which stray reply codes were logged, so each new operation may log each of them once
    // more.
    upload.ignoredFirmwareCodes = 0;
    // The lock covers firmwareDevice alone, which getFirmwareDevice reads under the same lock. The
    // upload fields above belong to the event loop.
    const std::lock_guard<std::mutex> hold (shortLock);
    firmwareDevice = device;
}

std::string VeloControl::getFirmwareDevice() const
{
    const std::lock_guard<std::mutex> hold (shortLock);
    return firmwareDevice;
}
