// Fixed log texts of the 64-bit library's own: what it says when its helper
// process cannot serve. The helper's library logs everything else.
#pragma once

namespace bridge_text {
constexpr char kHelperMissingFormat[] = "%s failed: the 32-bit helper %s was not found";
constexpr char kHelperNotX86Format[] = "%s failed: the 32-bit helper %s is not a 32-bit Windows program";
constexpr char kHelperNotStartedFormat[] = "%s failed: the 32-bit helper %s could not be started, error %lu";
constexpr char kHelperNoLibraryFormat[] =
    "%s failed: the 32-bit helper %s could not load Norvane.dll from its folder, error %ld";
constexpr char kHelperNotReadyFormat[] = "%s failed: the 32-bit helper %s did not report ready within %lu ms";
constexpr char kHelperObjectsFormat[] = "%s failed: the objects shared with the 32-bit helper could not be made, error %lu";
constexpr char kHelperEndedFormat[] = "%s failed: the 32-bit helper ended, exit code %lu";
constexpr char kHelperHungFormat[] = "%s failed: the 32-bit helper stopped answering for %lu ms and was ended";
constexpr char kHelperGoneFormat[] = "%s refused: the 32-bit helper has gone; close the session and open a new one";
constexpr char kSectionFailedFormat[] = "%s failed: the frame section of %lu bytes could not be made, error %lu";
constexpr char kSectionNotLentFormat[] =
    "%s failed: the frame section of %lu bytes could not be handed to the 32-bit helper, error %lu";
constexpr char kFrameNotCarriedFormat[] =
    "%s failed: the %lu bytes the library has for the host's buffer do not fit the frame section of %lu bytes";
constexpr char kOpenSessionEndedFormat[] =
    "NORVInit: the 32-bit helper of the session still open had ended, exit code %lu; that session is lost, a new "
    "helper starts";
constexpr char kSessionLost[] = "NORVClose: the session was lost with its 32-bit helper; everything of it is released";
constexpr char kSecondSessionLost[] =
    "close: the session was lost with its 32-bit helper; it is closed, and what it had not delivered is lost";
}  // namespace bridge_text
