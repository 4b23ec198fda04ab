/*
 * Checks that a form storage keeps chosen widget properties, named values and a form's own state
 * along with the window placement. Entries such as edEmail.Text are resolved to widgets by object
 * name, saved under a folder for the form, and read back into a second form built the same way.
 * The tests call save and restore directly, except the last one, which calls Loaded() and leaves
 * the work to the form's events and to destruction. Entries follow the life of their widgets, so
 * the order in which form and storage are destroyed matters.
 */
#include "lib/common/ui/vdFormStorage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lib/common/vdRegistryStorage.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

constexpr std::u16string_view kStorageRoot = u"Software\\Vendalore\\FormStorageTests";
constexpr HKEY kStorageHive = platform::RegRoot::CurrentUser;

// A form with a widget of each kind of property the form storage keeps.
struct SampleForm {
  // Must stay the first member: members are initialised in order of declaration, and the widgets
  // below need it as their parent. It also owns them, so the plain pointers are valid only as long
  // as the form lives.
  std::unique_ptr<QWidget> form = std::make_unique<QWidget>();
  QLineEdit* edEmail = new QLineEdit(form.get());
  QCheckBox* cbRemember = new QCheckBox(form.get());
  QComboBox* cbKind = new QComboBox(form.get());
  QDoubleSpinBox* seRatio = new QDoubleSpinBox(form.get());
  QDateTimeEdit* deWhen = new QDateTimeEdit(form.get());

  SampleForm() {
    form->setObjectName("frmReport");
    // The object names are what the entries refer to; a widget without its name could not be found
    // by one.
    edEmail->setObjectName("edEmail");
    cbRemember->setObjectName("cbRemember");
    cbKind->setObjectName("cbKind");
    // Gives the box the indexes 0 to 2, so that the 2 set by the tests is valid.
    cbKind->addItems({"a", "b", "c"});
    seRatio->setObjectName("seRatio");
    deWhen->setObjectName("deWhen");
    form->setGeometry(100, 100, 300, 200);
  }
};

void setStoredProps(TvdFormStorage& formStorage, std::initializer_list<const char16_t*> items) {
  TTntStringList list;
  for (const char16_t* item : items) list.Add(item);
  // Replaces the whole list; entries from an earlier call do not remain.
  formStorage.SetStoredProps(list);
}

class FormStorageTest : public ::testing::Test {
 protected:
  void SetUp() override { storage_.SetRoot(std::u16string(kStorageRoot)); }

  // Does not call Loaded(), so showing or closing the form triggers nothing and a test has to save
  // and restore itself. The form must be declared before the result so that it is destroyed after
  // it.
  std::unique_ptr<TvdFormStorage> makeStorage(QWidget* form, std::initializer_list<const char16_t*> props) {
    auto formStorage = std::make_unique<TvdFormStorage>(form);
    formStorage->SetAppStorage(&storage_);
    setStoredProps(*formStorage, props);
    return formStorage;
  }

  test::TestSandbox sandbox_;
  TvdAppRegistryStorage storage_;
};

TEST_F(FormStorageTest, StoredPropertyIsAValueNamedByComponentAndProperty) {
  SampleForm sample;
  sample.edEmail->setText("someone@example.com");
  auto formStorage = makeStorage(sample.form.get(), {u"edEmail.Text"});
  // Takes the place of the default folder, the form's name, for the properties and the placement
  // values alike.
  formStorage->SetAppStoragePath(u"ExceptionReport\\");
  formStorage->SaveFormPlacement();
  // The dot between component and property becomes an underscore in the value name.
  EXPECT_EQ(RegReadStringDef(kStorageHive, std::u16string(kStorageRoot) + u"\\ExceptionReport", u"edEmail_Text", u"-"),
            u"someone@example.com");
  EXPECT_EQ(RegReadIntegerDef(kStorageHive, std::u16string(kStorageRoot) + u"\\ExceptionReport", u"FormVersion", -1),
            0);
}

TEST_F(FormStorageTest, PropertiesOfEveryKindComeBack) {
  // A leap day with seconds, so a loss in either the date or the time part would show.
  const QDateTime when(QDate(2024, 2, 29), QTime(13, 45, 30));
  {
    SampleForm sample;
    sample.edEmail->setText(QString::fromUtf16(u"Zoë <z@example.com>"));
    sample.cbRemember->setChecked(true);
    sample.cbKind->setCurrentIndex(2);
    sample.seRatio->setValue(12.75);
    sample.deWhen->setDateTime(when);
    sample.edEmail->setEchoMode(QLineEdit::Password);
    // One entry is written with blanks around both parts. The second form lists it without them
    // and still finds the value, so the blanks are not part of the stored name.
    auto formStorage =
        makeStorage(sample.form.get(), {u"edEmail.Text", u" cbRemember . checked ", u"cbKind.currentIndex",
                                        u"seRatio.value", u"deWhen.dateTime", u"edEmail.echoMode"});
    formStorage->SetStoredPropsPath(u"Props");
    formStorage->SaveFormPlacement();
  }
  // The properties path lies below the form's folder, not directly below the root.
  const std::u16string folder = std::u16string(kStorageRoot) + u"\\frmReport\\Props";
  EXPECT_EQ(RegReadStringDef(kStorageHive, folder, u"edEmail_echoMode", u"-"), u"Password");  // enumerations by name

  // A new form with Qt's defaults, so the values checked below can come only from the storage.
  SampleForm sample;
  auto formStorage = makeStorage(sample.form.get(), {u"edEmail.Text", u"cbRemember.checked", u"cbKind.currentIndex",
                                                     u"seRatio.value", u"deWhen.dateTime", u"edEmail.echoMode"});
  formStorage->SetStoredPropsPath(u"Props");
  formStorage->RestoreFormPlacement();
  EXPECT_EQ(sample.edEmail->text(), QString::fromUtf16(u"Zoë <z@example.com>"));
  EXPECT_TRUE(sample.cbRemember->isChecked());
  EXPECT_EQ(sample.cbKind->currentIndex(), 2);
  EXPECT_DOUBLE_EQ(sample.seRatio->value(), 12.75);
  EXPECT_EQ(sample.deWhen->dateTime(), when);
  EXPECT_EQ(sample.edEmail->echoMode(), QLineEdit::Password);
  EXPECT_EQ(sample.form->geometry(), QRect(100, 100, 300, 200));
}

TEST_F(FormStorageTest, MissingValuesLeaveTheWidgetsAlone) {
  SampleForm sample;
  // Text and index differ from the widgets' initial state, so a restore that wrote empty defaults
  // for missing values would be noticed.
  sample.edEmail->setText("typed");
  sample.cbKind->setCurrentIndex(1);
  auto formStorage = makeStorage(sample.form.get(), {u"edEmail.Text", u"cbKind.currentIndex"});
  formStorage->RestoreFormPlacement();
  EXPECT_EQ(sample.edEmail->text(), "typed");
  EXPECT_EQ(sample.cbKind->currentIndex(), 1);
}

TEST_F(FormStorageTest, UnusableEntriesAreDropped) {
  SampleForm sample;
  // Two entries survive. The others lack a dot, a component name, a property name that is more
  // than a blank, or a widget of that name on the form.
  auto formStorage = makeStorage(sample.form.get(), {u"edEmail.Text", u"noDot", u".Text", u"edEmail. ",
                                                     u"edMissing.Text", u"cbKind.currentIndex"});
  ASSERT_EQ(formStorage->StoredProps().Count(), 2);
  EXPECT_EQ(formStorage->StoredProps().Get(0), u"edEmail.Text");
  EXPECT_EQ(formStorage->StoredProps().Get(1), u"cbKind.currentIndex");

  // A destroyed widget takes its entries along; a renamed one is saved under its new name.
  delete sample.edEmail;
  ASSERT_EQ(formStorage->StoredProps().Count(), 1);
  // The entry is tied to the widget itself, not to the text it was given as, so it follows the new
  // name into the list and into the stored value cbSort_currentIndex.
  sample.cbKind->setObjectName("cbSort");
  sample.cbKind->setCurrentIndex(2);
  formStorage->SaveFormPlacement();
  EXPECT_EQ(formStorage->StoredProps().Get(0), u"cbSort.currentIndex");
  EXPECT_EQ(storage_.ReadInteger(u"\\frmReport\\cbSort_currentIndex", -1), 2);

  // A property the widget does not have, or one of a kind that is not kept, is skipped.
  setStoredProps(*formStorage, {u"cbSort.noSuchProperty", u"cbSort.geometry", u"cbSort.currentIndex"});
  EXPECT_NO_THROW(formStorage->SaveFormPlacement());
  EXPECT_FALSE(storage_.HasValue(u"\\frmReport\\cbSort_geometry"));
}

TEST_F(FormStorageTest, BrokenStoredValueDoesNotStopTheOthers) {
  storage_.WriteString(u"\\frmReport\\cbKind_currentIndex", u"not a number");
  storage_.WriteString(u"\\frmReport\\edEmail_Text", u"restored");
  storage_.StorageOptions().SetDefaultIfReadConvertError(false);
  SampleForm sample;
  // The broken entry comes first on purpose: its failure must be confined to it, or the e-mail
  // text after it would never be restored.
  auto formStorage = makeStorage(sample.form.get(), {u"cbKind.currentIndex", u"edEmail.Text"});
  EXPECT_NO_THROW(formStorage->RestoreFormPlacement());
  EXPECT_EQ(sample.edEmail->text(), "restored");
}

TEST_F(FormStorageTest, StoredValuesTravelWithTheWindow) {
  {
    SampleForm sample;
    auto formStorage = makeStorage(sample.form.get(), {});
    formStorage->SetStoredValuesPath(u"Values");
    // Add() returns an item that stays in the collection, so it is filled in through the pointer
    // and not released here.
    TvdStoredValue* count = formStorage->StoredValues().Add();
    count->SetName("Count");
    count->SetValue(Variant(int32_t{17}));
    TvdStoredValue* secret = formStorage->StoredValues().Add();
    secret->SetName("Token");
    secret->SetKeyString(u"k");
    secret->SetValue(Variant(std::u16string(u"abc")));
    formStorage->SaveFormPlacement();
  }
  EXPECT_EQ(storage_.ReadInteger(u"\\frmReport\\Values\\Count", -1), 17);
  EXPECT_NE(storage_.ReadString(u"\\frmReport\\Values\\Token", u""), u"abc");  // scrambled with its key

  SampleForm sample;
  auto formStorage = makeStorage(sample.form.get(), {});
  formStorage->SetStoredValuesPath(u"Values");
  TvdStoredValue* count = formStorage->StoredValues().Add();
  count->SetName("Count");
  // Starts from a value other than the stored 17, so the result must have been read. The names
  // have to match those of the first form, as they are the value names in the registry.
  count->SetValue(Variant(int32_t{0}));
  TvdStoredValue* secret = formStorage->StoredValues().Add();
  secret->SetName("Token");
  // The text was stored under this key string, so the reading side sets the same one to get "abc"
  // back.
  secret->SetKeyString(u"k");
  secret->SetValue(Variant(std::u16string()));
  formStorage->RestoreFormPlacement();
  EXPECT_EQ(count->Value(), Variant(int32_t{17}));
  EXPECT_EQ(secret->Value(), Variant(std::u16string(u"abc")));
}

// A form that keeps part of its state itself.
class HandlerForm : public QWidget, public IvdAppStorageHandler {
 public:
  std::u16string readFrom;
  std::u16string writtenTo;
  // Both methods just record the path they receive; a path still empty would mean the form was
  // never asked.
  void ReadFromStorage(TvdCustomAppStorage&, const std::u16string& basePath) override { readFrom = basePath; }
  void WriteToStorage(TvdCustomAppStorage&, const std::u16string& basePath) override { writtenTo = basePath; }
};

TEST_F(FormStorageTest, FormThatHandlesStorageIsAskedToo) {
  HandlerForm form;
  form.setObjectName("frmOwn");
  TvdFormStorage formStorage(&form);
  formStorage.SetAppStorage(&storage_);
  formStorage.SaveFormPlacement();
  formStorage.RestoreFormPlacement();
  // The handler gets the form's folder without a backslash before or after it.
  EXPECT_EQ(form.writtenTo, u"frmOwn");
  EXPECT_EQ(form.readFrom, u"frmOwn");
}

TEST_F(FormStorageTest, HookedFormStorageSavesItsPropertiesWhenTheFormGoes) {
  auto sample = std::make_unique<SampleForm>();
  auto formStorage = std::make_unique<TvdFormStorage>(sample->form.get());
  formStorage->SetAppStorage(&storage_);
  setStoredProps(*formStorage, {u"edEmail.Text"});
  // Hooks the form, so the properties are saved without a direct call when either side is
  // destroyed.
  formStorage->Loaded();
  sample->form->show();
  sample->edEmail->setText("kept");
  formStorage.reset();  // the form's code drops the storage before the form
  EXPECT_EQ(storage_.ReadString(u"\\frmReport\\edEmail_Text", u""), u"kept");

  // Makes the store differ from the field, which still holds "kept", so the next restore is
  // visible.
  storage_.WriteString(u"\\frmReport\\edEmail_Text", u"second");
  formStorage = std::make_unique<TvdFormStorage>(sample->form.get());
  formStorage->SetAppStorage(&storage_);
  setStoredProps(*formStorage, {u"edEmail.Text"});
  formStorage->Loaded();
  // The form is already visible, and a repeated show() would cause no new show event. Hiding must
  // not save either, or "kept" would overwrite "second" before it is read.
  sample->form->hide();
  sample->form->show();
  EXPECT_EQ(sample->edEmail->text(), "second");
  sample->edEmail->setText("third");
  // The save has to run while the field still exists; once the form has deleted its children,
  // there is no text left to read.
  sample.reset();  // now the form goes first
  EXPECT_EQ(storage_.ReadString(u"\\frmReport\\edEmail_Text", u""), u"third");
  EXPECT_EQ(formStorage->StoredProps().Count(), 0);  // the form's widgets took their entries along
}

}  // namespace
}  // namespace vd
