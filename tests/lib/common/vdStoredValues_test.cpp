/*
 * Tests named values that save themselves to a storage and restore from it, along with the XOR
 * text form used for values that have a key. A small adapter puts every name below a form's
 * folder, so a value travels from the collection through the adapter to the registry storage and
 * back. Each value holds its data as a variant whose kind must survive the trip, except that a
 * value with a key comes back as text. Handlers can change or watch the data on its way.
 */
#include "lib/common/vdStoredValues.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/common/vdRegistryStorage.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "tests/lib/common/ExceptionText.h"
#include "tests/lib/common/RegistryPeek.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

using test::exceptionText;

using test::narrow;

// The named values of a form storage whose path is "Form\": what a form placement offers its stored values.
class FormValues : public IvdNamedValueStorage {
 public:
  // Only a reference is kept, so the storage passed in must outlive this object.
  explicit FormValues(TvdCustomAppStorage& storage) : storage_(storage) {}
  std::u16string JoinPaths(const std::vector<std::u16string>& paths) const override { return OptimizePaths(paths); }
  std::u16string ReadString(const std::u16string& name, const std::u16string& defaultValue) override {
    return storage_.ReadString(path(name), defaultValue);
  }
  void WriteString(const std::u16string& name, const std::u16string& value) override {
    storage_.WriteString(path(name), value);
  }
  int32_t ReadInteger(const std::u16string& name, int32_t defaultValue) override {
    return storage_.ReadInteger(path(name), defaultValue);
  }
  void WriteInteger(const std::u16string& name, int32_t value) override { storage_.WriteInteger(path(name), value); }
  bool ReadBoolean(const std::u16string& name, bool defaultValue) override {
    return storage_.ReadBoolean(path(name), defaultValue);
  }
  void WriteBoolean(const std::u16string& name, bool value) override { storage_.WriteBoolean(path(name), value); }
  long double ReadFloat(const std::u16string& name, long double defaultValue) override {
    return storage_.ReadFloat(path(name), defaultValue);
  }
  void WriteFloat(const std::u16string& name, long double value) override { storage_.WriteFloat(path(name), value); }
  TDateTime ReadDateTime(const std::u16string& name, TDateTime defaultValue) override {
    return storage_.ReadDateTime(path(name), defaultValue);
  }
  void WriteDateTime(const std::u16string& name, TDateTime value) override {
    storage_.WriteDateTime(path(name), value);
  }

 private:
  // The form's folder goes in front of every name, so "Values\V0" becomes "Form\Values\V0" below
  // the storage's root.
  static std::u16string path(const std::u16string& name) { return OptimizePaths({u"Form", name}); }
  TvdCustomAppStorage& storage_;
};

// The encoded form is a prefix and four hexadecimal digits for each UTF-16 unit, so "a" becomes
// 0061. An empty key leaves the units unchanged.
TEST(vdStoredValues, XorTextsRoundTripAndMatchTheStoredForm) {
  EXPECT_EQ(narrow(XorEncode(u"", u"abc")), "Wide:006100620063");
  EXPECT_EQ(narrow(XorDecode(u"", u"Wide:006100620063")), "abc");
  struct Case {
    std::u16string key;
    std::u16string text;
  } cases[] = {{u"", u""}, {u"k", u"\u05E9\u05DC\u05D5\u05DD"}, {u"longer key", u"ab"}, {u"\uFFFF", u"\u20AC\u0000x"}};
  for (const auto& c : cases) EXPECT_EQ(XorDecode(c.key, XorEncode(c.key, c.text)), c.text) << narrow(c.text);
  // The key has one unit, which is used again for each unit of the text: 0x61 XOR 1 is 0x60 and
  // 0x62 XOR 1 is 0x63.
  EXPECT_EQ(narrow(XorEncode(u"\u0001", u"ab")), "Wide:00600063");  // each unit XORed with the key's unit

  // Decoding never fails; damaged input gives damaged text. Without the exact prefix the text is
  // read as pairs: "wide:0061" splits into "wi", "de", ":0", "06" and a lone "1", giving a blank,
  // 0xDE, a blank and 0x06, while the lone digit is lost.
  struct Decode {
    std::u16string key;
    std::u16string text;
    std::u16string expected;
  } decodes[] = {
      {u"", u"Wide:00610062006", u"ab"},        // a last partial group is lost
      {u"", u"Wide:0061zzzz0063", u"a c"},      // a group that is not hexadecimal reads as a blank
      {u"", u"wide:0061", u" \u00DE \u0006"},  // the prefix's case counts: read as pairs ("wi", "de", ...)
      {u"", u"6162e9", u"ab\u00E9"},            // the older form: one pair per byte of the code page
      {u"\u0101", u"6063", u"ab"},              // ... XORed with the key units' low bytes
      {u"", u"61x", u"a"},
  };
  for (const auto& d : decodes) EXPECT_EQ(XorDecode(d.key, d.text), d.expected) << narrow(d.text);
  // This variant expects the bare groups of four digits, without the prefix.
  EXPECT_EQ(narrow(XorDecodeW(u"", u"00410042")), "AB");
}

class StoredValuesTest : public testing::Test {
 protected:
  StoredValuesTest() {
    storage.SetRoot(u"Software\\Test");
    values.SetStorage(&form);
    values.SetStoredValuesPath(u"Values");
  }
  // The order of the members matters: the form refers to the storage and the values refer to the
  // form, so each is built after what it uses and destroyed before it.
  test::TestSandbox sandbox;
  TvdAppRegistryStorage storage;
  FormValues form{storage};
  TvdStoredValues values;
};

TEST_F(StoredValuesTest, EachValueKeepsItsKindThroughSaveAndRestore) {
  // 0xFFFFFFF0 doesn't fit a signed 32-bit integer, and the last number needs more digits than a
  // double keeps. Either would change if it were stored through a narrower kind.
  const Variant originals[] = {
      Variant(int32_t{-7}),
      Variant::OfInteger(varLongWord, 0xFFFFFFF0u),
      Variant::OfInteger(varByte, 200),
      Variant(1.0 / 3),
      Variant::OfFloat(varCurrency, 12.3456),
      Variant::OfFloat(varDate, EncodeDateTime(2024, 5, 6, 7, 8, 9, 10)),
      Variant(true),
      Variant(u"\u05E9 text"),
      Variant(std::string("caf\xE9")),
      Variant(int64_t{-9007199254740993LL}),
  };
  int index = 0;
  for (const Variant& original : originals) {
    TvdStoredValue* item = values.Add();
    item->SetName("V" + std::to_string(index++));
    item->SetValue(original);
  }
  values.SaveAll();
  EXPECT_EQ(platform::RegKey::root(platform::RegRoot::CurrentUser).exists(u"Software\\Test\\Form\\Values"), true);
  // The Boolean is flipped here and items 0, 3 and 7 get other contents below, so these four must
  // really come from the storage. The rest start from their originals.
  for (int i = 0; i < values.Count(); ++i) {
    values.Items(i)->SetValue(originals[i].VarType() == varBoolean ? Variant(false) : originals[i]);
  }
  // The restore starts from values of the same kind with other contents.
  values.Items(0)->SetValue(Variant(int32_t{0}));
  values.Items(3)->SetValue(Variant(0.0));
  values.Items(7)->SetValue(Variant(u""));
  values.RestoreAll();
  for (int i = 0; i < values.Count(); ++i) {
    EXPECT_EQ(values.Items(i)->Value(), originals[i]) << "value " << i;
  }
}

// Nothing was saved under this name, so the restore has to fall back on the value the item already
// holds, and the fallback must not change its kind.
TEST_F(StoredValuesTest, AnIntegerRestoresAsAnIntegerWithItselfAsDefault) {
  TvdStoredValue* item = values.Add();
  item->SetName("Missing");
  item->SetValue(Variant(int32_t{42}));
  item->Restore();
  EXPECT_EQ(item->Value(), Variant(int32_t{42}));
  EXPECT_EQ(item->Value().VarType(), varInteger);
}

TEST_F(StoredValuesTest, AKeyScramblesTheStoredTextAndEventsSeeTheValues) {
  TvdStoredValue* item = values.Add();
  item->SetName("Secret");
  item->SetKeyString(u"key");
  item->SetValue(Variant(u"abc"));
  // The handler runs before the text is scrambled and may replace the value, so the "!" is part of
  // what gets encoded.
  item->OnSave = [](TvdStoredValue&, Variant& value) { value = Variant(value.AsWideString() + u"!"); };
  item->Save();
  EXPECT_EQ(narrow(storage.ReadString(u"Form\\Values\\Secret")), narrow(XorEncode(u"key", u"abc!")));
  std::u16string restored;
  item->OnRestore = [&restored](TvdStoredValue&, Variant& value) { restored = value.AsWideString(); };
  // An integer is put in place first to show that its kind has no influence on the restore once a
  // key is set.
  item->SetValue(Variant(int32_t{1}));
  item->Restore();
  EXPECT_EQ(narrow(restored), "abc!");
  EXPECT_EQ(item->Value().VarType(), varOleStr);  // a scrambled value comes back as text
}

TEST_F(StoredValuesTest, NamesAreUniqueWithoutRegardToCase) {
  values.Add()->SetName("Width");
  TvdStoredValue* other = values.Add();
  // The comparison covers the other items only. That is why "Height" can become "HEIGHT" on the
  // same item further down.
  EXPECT_EQ(exceptionText([&] { other->SetName("WIDTH"); }),
            "EvdStorageException: String list does not allow duplicates");
  other->SetName("Height");
  other->SetName("HEIGHT");  // the same name in other letters is no conflict with itself
  EXPECT_EQ(values.IndexOf("width"), 0);
  EXPECT_EQ(values.IndexOf("height"), 1);
  EXPECT_EQ(values.IndexOf("depth"), -1);
  EXPECT_EQ(other->DisplayName(), "HEIGHT");
  EXPECT_EQ(values.Add()->DisplayName(), "TvdStoredValue");

  TvdStoredValues copies;
  TvdStoredValue* source = values.Items(0);
  source->SetValue(Variant(5));
  source->SetKeyString(u"k");
  // Copying takes over name, value and key of each item. The third item has no name, and it is
  // copied as well, hence the count of 3.
  copies.Assign(&values);
  ASSERT_EQ(copies.Count(), 3);
  EXPECT_EQ(copies.Items(0)->Name(), "Width");
  EXPECT_EQ(copies.Items(0)->Value(), Variant(5));
  EXPECT_EQ(narrow(copies.Items(0)->KeyString()), "k");
}

// No storage was ever set, and that is a valid state: both calls return without an error and the
// item keeps its 3.
TEST(vdStoredValuesWithoutStorage, SavingAndRestoringDoNothing) {
  TvdStoredValues values;
  TvdStoredValue* item = values.Add();
  item->SetName("A");
  item->SetValue(Variant(3));
  values.SaveAll();
  values.RestoreAll();
  EXPECT_EQ(item->Value(), Variant(3));
}

}  // namespace
}  // namespace vd
