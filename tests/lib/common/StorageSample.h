// A settings tree for the storage tests: a persistent object with a published property of every kind a
// storage keeps (ordinals, named integers, enumerations, sets, booleans, characters, floats, date-times,
// 8-bit and UTF-16 texts, 64-bit numbers, string lists of both kinds, a collection and a child object).
#pragma once

#include <cmath>
#include <memory>
#include <string>

#include "lib/common/vdPersistent.h"
#include "lib/common/vdRtlStringLists.h"
#include "lib/common/vdTypeInfo.h"

namespace vd::test {

// Provides a sample object with published properties of many kinds, a function that fills it and
// one that compares two of them. A test can fill one TSample, store it, load it into a second and
// ask sampleDifferences() what was lost. The property lists tie each name to a type description
// and an accessor, so code that walks them needs no knowledge of the classes. A new property has
// to be added to the list, to fillSample() and to sampleDifferences(), or its loss goes unnoticed.
enum TSampleKind : uint8_t { skRed, skGreen, skBlue, skWhite };

// The names must stand in the order of the enumeration, which counts from 0: skBlue is 2 and so
// the third name. The static is built at the first call and lives on, so references to it stay
// valid.
inline const TTypeInfo& TypeInfoSampleKind() {
  static const TTypeInfo info = makeEnumTypeInfo("TSampleKind", {"skRed", "skGreen", "skBlue", "skWhite"});
  return info;
}
// Asking for the element type through its function makes sure it is built before the set type that
// refers to it.
inline const TTypeInfo& TypeInfoSampleKinds() {
  static const TTypeInfo info = makeSetTypeInfo("TSampleKinds", TypeInfoSampleKind());
  return info;
}
// Only these three numbers have a name. fillSample() uses 0x0000FF, so the named case is the one
// exercised.
inline const TTypeInfo& TypeInfoSampleColor() {
  static const TTypeInfo info =
      makeIdentTypeInfo("TColor", TypeInfoInteger(), {{0x0000FF, "clRed"}, {0, "clBlack"}, {0xFFFFFF, "clWhite"}});
  return info;
}
inline const TTypeInfo& TypeInfoDigit() {
  static const TTypeInfo info = makeRangeTypeInfo("TDigit", 0, 9);
  return info;
}
// The elements of this set are plain numbers, unlike TSampleKinds, whose elements have names.
inline const TTypeInfo& TypeInfoDigits() {
  static const TTypeInfo info = makeSetTypeInfo("TDigits", TypeInfoDigit());
  return info;
}

class TSampleItem : public TCollectionItem {
 public:
  explicit TSampleItem(TCollection* collection) : TCollectionItem(collection) {}
  std::u16string Caption;
  int32_t Width = 0;
  std::string ClassName() const override { return "TSampleItem"; }
  const TPropList& PublishedProps() const override {
    // One list serves all instances, because its entries hold pointers to members and not
    // addresses within one object.
    static const TPropList props = {
        publishedField<TSampleItem>("Caption", TypeInfoUnicodeString(), &TSampleItem::Caption),
        publishedField<TSampleItem>("Width", TypeInfoInteger(), &TSampleItem::Width),
    };
    return props;
  }
};

class TSampleChild : public TPersistent {
 public:
  double Zoom = 1;
  std::u16string Note;
  std::string ClassName() const override { return "TSampleChild"; }
  const TPropList& PublishedProps() const override {
    static const TPropList props = {
        publishedField<TSampleChild>("Zoom", TypeInfoDouble(), &TSampleChild::Zoom),
        publishedField<TSampleChild>("Note", TypeInfoUnicodeString(), &TSampleChild::Note),
    };
    return props;
  }
};

class TSample : public TPersistent {
 public:
  int32_t Count = 0;
  int32_t Color = 0;
  TSampleKind Kind = skRed;
  TvdSet Kinds;
  TvdSet Digits;
  bool Flag = false;
  char Letter = 'a';
  char16_t WideLetter = u'a';
  double Ratio = 0;
  double When = 0;
  std::u16string Title;
  std::string Code;
  int64_t Big = 0;
  // The sample owns its four objects and has them from construction on. fillSample() and
  // sampleDifferences() use them without a null check, so they must not be reset.
  std::unique_ptr<TStringList> Lines = std::make_unique<TStringList>();
  std::unique_ptr<TTntStringList> WideLines = std::make_unique<TTntStringList>();
  // The item class given here decides what Add() creates; the casts to TSampleItem* further down
  // rely on it.
  std::unique_ptr<TCollection> Items = std::make_unique<TCollection>(TCollection::itemClass<TSampleItem>());
  std::unique_ptr<TSampleChild> Child = std::make_unique<TSampleChild>();

  std::string ClassName() const override { return "TSample"; }
  const TPropList& PublishedProps() const override {
    using C = TSample;
    static const TPropList props = [] {
      TPropList list = {
          publishedField<C>("Count", TypeInfoInteger(), &C::Count),
          publishedField<C>("Color", TypeInfoSampleColor(), &C::Color),
          publishedField<C>("Kind", TypeInfoSampleKind(), &C::Kind),
          publishedField<C>("Kinds", TypeInfoSampleKinds(), &C::Kinds),
          publishedField<C>("Digits", TypeInfoDigits(), &C::Digits),
          publishedField<C>("Flag", TypeInfoBoolean(), &C::Flag),
          publishedField<C>("Letter", TypeInfoChar(), &C::Letter),
          publishedField<C>("WideLetter", TypeInfoWideChar(), &C::WideLetter),
          publishedField<C>("Ratio", TypeInfoDouble(), &C::Ratio),
          publishedField<C>("When", TypeInfoDateTime(), &C::When),
          publishedField<C>("Title", TypeInfoUnicodeString(), &C::Title),
          publishedField<C>("Code", TypeInfoAnsiString(), &C::Code),
          publishedField<C>("Big", TypeInfoInt64(), &C::Big),
      };
      // These four get only a getter, which hands out the sample's own object. Ownership stays
      // with the sample, so loading has to fill the existing object and cannot put another in its
      // place.
      for (auto [name, get] : std::initializer_list<std::pair<const char*, TObject* (*)(const C&)>>{
               {"Lines", [](const C& c) -> TObject* { return c.Lines.get(); }},
               {"WideLines", [](const C& c) -> TObject* { return c.WideLines.get(); }},
               {"Items", [](const C& c) -> TObject* { return c.Items.get(); }},
               {"Child", [](const C& c) -> TObject* { return c.Child.get(); }}}) {
        TPropInfo prop{name, &TypeInfoObject(), {}, {}};
        // The function pointer is copied into the closure, which outlives the loop. The cast to a
        // reference throws std::bad_cast when the instance is not a TSample.
        prop.Get = [get = get](const IvdPublished& instance) -> TPropValue {
          return get(dynamic_cast<const C&>(instance));
        };
        list.push_back(std::move(prop));
      }
      return list;
    }();
    return props;
  }
};

// Every property away from its initial value, with the texts that are easy to lose: an empty item, a last
// character, 8-bit bytes without a character of their own, characters outside the 8-bit code page.
inline void fillSample(TSample& s) {
  s.Count = -123456;
  s.Color = 0x0000FF;
  s.Kind = skBlue;
  s.Kinds = TvdSet().set(skRed).set(skBlue).set(skWhite);
  // Covers both ends of the range, 0 and 9, and the run 3 to 5 between them.
  s.Digits = TvdSet().set(0).set(3).set(4).set(5).set(9);
  s.Flag = true;
  s.Letter = '\\';
  s.WideLetter = u'\u05D0';
  // 0.1 has no exact binary form and is compared for equality, so a text with too few digits does
  // not bring it back.
  s.Ratio = 0.1;
  // 45678.5 is noon of a day, and 0.123 / 86400 adds 123 milliseconds as a fraction of a day.
  s.When = 45678.5 + 0.123 / 86400;  // with milliseconds
  s.Title = u"Shalom \u05E9\u05DC\u05D5\u05DD and a last char";
  s.Code = std::string("caf\xE9 \x81\x8D\x8F\x90\x9D");
  // This is -(2^53 + 1), which a double cannot hold: a detour through one would end in 992.
  s.Big = -9007199254740993LL;
  // The empty text stands both in the middle and at the end, where joining and splitting the lines
  // easily drops it.
  for (const char* line : {"first", "", "third \xE9", ""}) s.Lines->Add(line);
  for (const char16_t* line : {u"\u0416", u"", u"x"}) s.WideLines->Add(line);
  auto* a = static_cast<TSampleItem*>(s.Items->Add());
  a->Caption = u"one";
  a->Width = 10;
  auto* b = static_cast<TSampleItem*>(s.Items->Add());
  b->Caption = u"";
  b->Width = -1;
  s.Child->Zoom = 1.25;
  s.Child->Note = u"child \u20AC";
}

// The differences between two samples as text; empty when they are the same.
inline std::string sampleDifferences(const TSample& a, const TSample& b) {
  std::string out;
  // Names are collected instead of stopping at the first difference, so one failure shows
  // everything that was lost.
  auto check = [&out](bool same, const char* name) {
    if (!same) out += std::string(name) + " ";
  };
  check(a.Count == b.Count, "Count");
  check(a.Color == b.Color, "Color");
  check(a.Kind == b.Kind, "Kind");
  check(a.Kinds == b.Kinds, "Kinds");
  check(a.Digits == b.Digits, "Digits");
  check(a.Flag == b.Flag, "Flag");
  check(a.Letter == b.Letter, "Letter");
  check(a.WideLetter == b.WideLetter, "WideLetter");
  check(a.Ratio == b.Ratio, "Ratio");
  // The difference in days times 86400000 is in milliseconds, so less than half a millisecond
  // passes. Ratio above has no such tolerance.
  check(std::abs(a.When - b.When) * 86400000.0 < 0.5, "When");
  check(a.Title == b.Title, "Title");
  check(a.Code == b.Code, "Code");
  check(a.Big == b.Big, "Big");
  check(a.Lines->Equals(*b.Lines), "Lines");
  check(a.WideLines->Equals(*b.WideLines), "WideLines");
  bool itemsSame = a.Items->Count() == b.Items->Count();
  // The counts must agree before items are compared by index, or the shorter collection would be
  // read past its end. The loop stops at the first item that differs.
  for (int i = 0; itemsSame && i < a.Items->Count(); ++i) {
    const auto* x = static_cast<const TSampleItem*>(a.Items->Items(i));
    const auto* y = static_cast<const TSampleItem*>(b.Items->Items(i));
    itemsSame = x->Caption == y->Caption && x->Width == y->Width;
  }
  check(itemsSame, "Items");
  check(a.Child->Zoom == b.Child->Zoom && a.Child->Note == b.Child->Note, "Child");
  return out;
}

}  // namespace vd::test
