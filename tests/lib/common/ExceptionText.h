// For tests that compare what a call raises: the exception's class name and message as one text, so that a
// table of cases can hold the expected error next to its input.
#pragma once

#include <string>

#include "lib/common/vdExceptions.h"

namespace vd::test {

// "EClass: message" for an exception of ours, "no exception" when the call returns.
template <class Fn>
std::string exceptionText(Fn fn) {
  try {
    fn();
  } catch (const Exception& e) {
    return e.className() + std::string(": ") + e.message();
  }
  return "no exception";
}

}  // namespace vd::test
