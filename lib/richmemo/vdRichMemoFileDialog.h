// The memo's file dialogs: an open or save dialog of the program (with its favourite folders) behind a small
// interface, made with the memo's filter of text, RTF and HTML files.
//
//   TvdRichMemoOpenDialog dialog(u"Open File...");
//   if (dialog.Execute()) memo.LoadFromFile(dialog.GetFileName());
#pragma once

#include <memory>
#include <string>

namespace vd {

class TvdOpenDialog;

class IvdRichMemoFileDialog {
 public:
  virtual ~IvdRichMemoFileDialog() = default;
  virtual std::u16string GetDefaultExt() const = 0;
  virtual std::u16string GetFileName() const = 0;
  virtual std::u16string GetFilter() const = 0;
  virtual void SetDefaultExt(const std::u16string& value) = 0;
  virtual void SetFileName(const std::u16string& value) = 0;
  virtual void SetFilter(const std::u16string& value) = 0;
  // False without a dialog or when the user cancels.
  virtual bool Execute() = 0;
};

// "Text Files (*.txt)|*.txt|RTF Files (*.rtf)|*.rtf|HTML Files (*.html;*.htm)|*.html;*.htm".
std::u16string richMemoFileFilter();
// The filter of the image dialog: all supported pictures, then bitmaps, JPEG, GIF and PNG.
std::u16string richMemoImageFilter();

class TvdRichMemoCommonFileDialog : public IvdRichMemoFileDialog {
 public:
  ~TvdRichMemoCommonFileDialog() override;

  std::u16string GetDefaultExt() const override;
  std::u16string GetFileName() const override;
  std::u16string GetFilter() const override;
  void SetDefaultExt(const std::u16string& value) override;
  void SetFileName(const std::u16string& value) override;
  void SetFilter(const std::u16string& value) override;
  bool Execute() override;

  TvdOpenDialog* Dialog() const { return dialog_.get(); }

 protected:
  TvdRichMemoCommonFileDialog() = default;
  // Makes the dialog with the title and filter (filter index 1, read-only box hidden, the path must exist;
  // an open dialog wants an existing file, a save dialog asks before it replaces one).
  void init(const std::u16string& title, bool save);
  virtual std::unique_ptr<TvdOpenDialog> CreateDialog(const std::u16string& title, const std::u16string& filter) = 0;

 private:
  std::unique_ptr<TvdOpenDialog> dialog_;
};

class TvdRichMemoOpenDialog : public TvdRichMemoCommonFileDialog {
 public:
  explicit TvdRichMemoOpenDialog(const std::u16string& title);

 protected:
  std::unique_ptr<TvdOpenDialog> CreateDialog(const std::u16string& title, const std::u16string& filter) override;
};

class TvdRichMemoSaveDialog : public TvdRichMemoCommonFileDialog {
 public:
  explicit TvdRichMemoSaveDialog(const std::u16string& title);

 protected:
  std::unique_ptr<TvdOpenDialog> CreateDialog(const std::u16string& title, const std::u16string& filter) override;
};

}  // namespace vd
