// Types shared by the product's own code: its base exception VDException, wide-string arrays, the typing
// direction of edit controls, and a reference-counted holder of one wide string that several owners share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdInterfaces.h"

namespace vd {

// The base exception of the product's own code; it carries only its message.
VD_DECLARE_EXCEPTION(VDException, Exception);

using TUnicodeStringDynArray = std::vector<std::u16string>;

// The typing direction of an edit control (stored as one byte).
enum TvdInputOrder : uint8_t { eioLeftToRight = 0, eioRightToLeft = 1 };

class IvdUnicodeString : public virtual IInterface {
 public:
  virtual std::u16string GetText() const = 0;
  virtual void SetText(const std::u16string& text) = 0;
};

class TvdUnicodeString : public TInterfacedObject, public IvdUnicodeString {
 public:
  explicit TvdUnicodeString(std::u16string text = {});
  std::u16string GetText() const override;
  void SetText(const std::u16string& text) override;

 private:
  std::u16string text_;
};

}  // namespace vd
