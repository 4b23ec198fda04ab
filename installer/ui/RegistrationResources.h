// The registration wizard's resources, by name: the triggers texts ("INSTALLER_VENDALORETRIGGERS_EN" and
// "_CZ", RTF), the country list ("COUNTRIES_LIST", lines separated by CR LF), the page backgrounds
// ("BACKGROUND_IMAGE96", "BACKGROUND_IMAGE120") and the button pictures ("CONTINUE_IMAGE16", "BACK_IMAGE16",
// "OK_GREEN_IMAGE16"), the pictures as PNG files drawn once in code. The window icon ("FORM_ICO") is the
// program's own resource.
#pragma once

#include <QImage>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vd {

// The resource's bytes; nothing for a name that is not one of the wizard's (matched ignoring case).
std::optional<std::vector<std::uint8_t>> registrationResource(std::string_view name);
// A picture resource as an image; a null image for a name that is no picture.
QImage registrationPicture(std::string_view name);

// The pictures of the result page's links ("printbutton", "savebutton"), 16 by 16; null for other names.
QImage registrationLinkPicture(std::string_view location);
// The mascot of the welcome page.
QImage registrationMascot();
// The frames and the mask of the waiting animation (32 by 32 each).
std::vector<QImage> registrationWaitFrames();
QImage registrationWaitMask();

}  // namespace vd
