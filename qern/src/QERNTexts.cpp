/*
 * Fills placeholders in one pass over the format, so a "%s" inside an argument is not filled; "%s
 * of %s" with only "a" gives "a of %s".
 */
#include "qern/src/QERNTexts.h"

namespace vd {

std::string formatQERNText(std::string_view format, std::initializer_list<std::string_view> arguments) {
  std::string text;
  auto next = arguments.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && next != arguments.end()) {
      text += *next++;
      ++i;
    } else {
      text += format[i];
    }
  }
  return text;
}

}  // namespace vd
