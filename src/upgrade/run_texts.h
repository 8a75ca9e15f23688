#pragma once
// What a run shows besides the texts of its steps (dialogue_steps.h) and of
// the window at rest (idle_texts.h): the messages a run ends with, and the
// status line while the instrument judges the application it received.

namespace kv::upgrade {

// Silence where a reply was due, or a port that failed during the run.
inline constexpr char kNoConnectionMessage[] =
    "No connection to instrument.\r\n\r\n"
    "1. Check instrument power.\r\n"
    "2. Check cable and port connections.\r\n"
    "3. Check instrument serial port settings.\r\n"
    "4. Try again.";

// The upgrade decision.
inline constexpr char kNotModelMessage[] = "The instrument is not a KV/7143.";
inline constexpr char kFactoryUpgradeMessage[] = "This instrument requires a factory upgrade.";
inline constexpr char kNoUpgradeMessage[] = "This instrument does not require an upgrade.";

// After the application's end marker.
inline constexpr char kVerifyingStatus[] = "Verifying checksum...";

// An image file that stops a run at a damaged line: prefix + path + ".".
inline constexpr char kErrorReadingPrefix[] = "Error reading ";
// An image file of which a run could not make its own copy before sending
// anything: prefix + path + suffix; the detail says why.
inline constexpr char kCannotCopyPrefix[] = "Cannot copy the file ";
inline constexpr char kCannotCopySuffix[] = " for the upgrade.";
// The detail under the no-connection message when the instrument never fell
// silent after it was told to restart into its loader.
inline constexpr char kLoaderRestartChatter[] =
    "The instrument went on sending after it was told to restart into its loader, and never "
    "fell silent for the loader to be woken.";
// The detail under an image's cannot-open message when no directory is known.
inline constexpr char kNoImageDirectory[] =
    "The directory of this program could not be determined, so its image files cannot be found.";

}  // namespace kv::upgrade
